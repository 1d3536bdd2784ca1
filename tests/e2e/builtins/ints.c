/* Twin of ints.pix: the integer built-ins and rnd under the seed given as argument. */
#include "twin.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    /* The seed must be set before the first draw; without an argument it stays 1. */
    if (argc > 1) state = strtoull(argv[1], 0, 10);
    printf("%d\n", iabs(-5));
    printf("%d\n", iabs(2147483647));
    int m = -2147483647 - 1;
    /* The negation wraps around in unsigned arithmetic, so the smallest integer comes back
       unchanged. */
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
    /* rnd(1) gives 0 but uses up a draw; rnd(0) and rnd(-3) return before drawing. The later
       rnd(2147483647) depends on this count. */
    int a = rnd(1);
    a += rnd(0);
    a += rnd(-3);
    printf("%d\n", a);
    printf("%d\n", rnd(2147483647));
    printf("%d\n", (1 << 16) | (2 << 8) | 3);
    printf("%d\n", 0xffffff);
    printf("%d\n", 0);
    printf("%d\n", 1);
    return 0;
}
