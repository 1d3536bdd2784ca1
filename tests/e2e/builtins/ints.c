#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
/* rnd: splitmix64 from the seed, 32-bit draws from the high half, the uneven top of
   the range thrown away. */
static uint64_t state = 1;
static int rnd(int n) {
  if (n <= 0) return 0;
  uint32_t bound = (uint32_t)n, threshold = (0u - bound) % bound;
  for (;;) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    uint32_t r = (uint32_t)(z >> 32);
    if (r >= threshold) return (int)(r % bound);
  }
}
static int iabs(int a) { return a < 0 ? (int)(0u - (unsigned)a) : a; }
static int imin(int a, int b) { return a < b ? a : b; }
static int imax(int a, int b) { return a > b ? a : b; }
int main(int argc, char** argv) {
  if (argc > 1) state = strtoull(argv[1], 0, 10);
  printf("%d\n", iabs(-5));
  printf("%d\n", iabs(2147483647));
  int m = -2147483647 - 1;
  printf("%d\n", iabs(m));
  printf("%d\n", imin(3, -4) + imax(3, -4));
  printf("%d\n", imin(m, 2147483647));
  printf("%d\n", imax(m, 2147483647));
  int s = 0;
  for (int i = 0; i < 30; i++) {
    int r = rnd(10 + i * 1000);
    printf("%d\n", r);
    s += iabs(r - 5000) % 7 + imin(i, 10) * imax(i, 3);
  }
  printf("%d\n", s);
  int a = rnd(1); a += rnd(0); a += rnd(-3);
  printf("%d\n", a);
  printf("%d\n", rnd(2147483647));
  printf("%d\n", (1 << 16) | (2 << 8) | 3);
  printf("%d\n", 0xffffff);
  printf("%d\n", 0);
  printf("%d\n", 1);
  return 0;
}
