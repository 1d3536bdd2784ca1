/* What the C twins of the built-in programs share: rnd as pixjit draws it (splitmix64
   from the seed, 32-bit draws from the high half, the uneven top of the range thrown
   away) and the integer built-ins, defined for every argument as pixjit's are. */
#include <stdint.h>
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
static int iabs(int a) {
    return a < 0 ? (int)(0u - (unsigned)a) : a;
}
static int imin(int a, int b) {
    return a < b ? a : b;
}
static int imax(int a, int b) {
    return a > b ? a : b;
}
