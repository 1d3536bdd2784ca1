/* calls: the C twin of calls.pix. */
#include <stdio.h>

/* Adds up x - y, limited by clamp to -100..100, over 6000 by 5000 pairs. */
static int clamp(int v, int lo, int hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

int main(void) {
    int n = 6000, s = 0, y, x;
    for (y = 0; y < n; y++)
        for (x = 0; x < 5000; x++) s += clamp(x - y, -100, 100);
    printf("n = %d\ns = %d\ny = %d\nx = %d\n", n, s, y, x);
    return 0;
}
