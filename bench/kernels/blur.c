/* blur: the C twin of blur.pix. */
#include <stdio.h>

/* Fills src with a repeating pattern, then smooths it 60 times, each pass going from src to dst
   and back, and prints the sum of src and the start of both arrays' first rows. */
#define H 480
#define W 640
static int src[H][W], dst[H][W];

int main(void) {
    int x = 0, y = 0, pass = 0, sum = 0, i;
    for (y = 0; y < H; y++)
        for (x = 0; x < W; x++) src[y][x] = (x * 7 + y * 13) % 256;
    while (pass < 60) {
        /* The weights add up to 8, so a flat area keeps its value. The border of dst is never
           written and stays 0, which darkens src from its edges inward in the second sweep. */
        for (y = 1; y < H - 1; y++)
            for (x = 1; x < W - 1; x++)
                dst[y][x] = (src[y - 1][x] + src[y + 1][x] + src[y][x - 1] + src[y][x + 1] +
                             4 * src[y][x]) /
                            8;
        for (y = 1; y < H - 1; y++)
            for (x = 1; x < W - 1; x++)
                src[y][x] = (dst[y - 1][x] + dst[y + 1][x] + dst[y][x - 1] + dst[y][x + 1] +
                             4 * dst[y][x]) /
                            8;
        pass++;
    }
    for (y = 0; y < H; y++)
        for (x = 0; x < W; x++) sum += src[y][x];
    printf("y = %d\nx = %d\npass = %d\nsum = %d\n", y, x, pass, sum);
    printf("src[%d][%d] = {", H, W);
    for (i = 0; i < 16; i++) printf(i ? ", %d" : "%d", src[0][i]);
    printf(", ... %d more}\n", H * W - 16);
    printf("dst[%d][%d] = {", H, W);
    for (i = 0; i < 16; i++) printf(i ? ", %d" : "%d", dst[0][i]);
    printf(", ... %d more}\n", H * W - 16);
    return 0;
}
