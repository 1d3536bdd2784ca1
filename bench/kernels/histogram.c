/* histogram: the C twin of histogram.pix. seed wraps at 32 bits, so it is unsigned. */
#include <stdint.h>
#include <stdio.h>

static int32_t bins[256];

int main(void) {
    uint32_t seed = 1;
    int32_t i = 0, most = 0, b = 0;
    while (i < 100000000) {
        seed = seed * 1103515245u + 12345u;
        bins[((int32_t)seed >> 16) & 255]++;
        i++;
    }
    for (b = 0; b < 256; b++)
        if (bins[b] > most) most = bins[b];
    printf("seed = %d\ni = %d\nmost = %d\nb = %d\n", (int32_t)seed, i, most, b);
    printf("bins[256] = {");
    for (i = 0; i < 16; i++) printf(i ? ", %d" : "%d", bins[i]);
    printf(", ... %d more}\n", 256 - 16);
    return 0;
}
