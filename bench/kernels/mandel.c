/* mandel: the C twin of mandel.pix, drawing into a plain array instead of a window.
   With a file name as its argument it also writes the picture as a binary PPM, so the
   pixels can be compared byte for byte with pixjit's snapshot. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    int32_t w = 640;
    int32_t h = 480;
    int32_t maxit = 300;
    uint32_t* pix = calloc((size_t)w * h, sizeof *pix);
    if (!pix) return 1;
    double sx = 3.0 / (double)w;
    double sy = 2.4 / (double)h;
    double ci = 0, cr = 0, zr = 0, zi = 0, zr2 = 0, zi2 = 0;
    int32_t tot = 0, x = 0, n = 0, k = 0, c = 0;
    int32_t y = 0;
    while (y < h) {
        ci = (double)y * sy - 1.2;
        x = 0;
        while (x < w) {
            cr = (double)x * sx - 2.1;
            zr = 0.0;
            zi = 0.0;
            n = maxit;
            k = 0;
            while (k < maxit) {
                zr2 = zr * zr;
                zi2 = zi * zi;
                if (zr2 + zi2 > 4.0) {
                    n = k;
                    k = maxit;
                }
                zi = 2.0 * zr * zi + ci;
                zr = zr2 - zi2 + cr;
                k++;
            }
            c = (n * 7 % 256) << 16 | (n * 13 % 256) << 8 | (n * 29 % 256);
            pix[y * w + x] = (uint32_t)c;
            tot += n;
            x++;
        }
        y++;
    }
    printf("w = %d\nh = %d\nmaxit = %d\nsx = %.17g\nsy = %.17g\ntot = %d\ny = %d\n", w, h, maxit,
           sx, sy, tot, y);
    printf("ci = %.17g\nx = %d\ncr = %.17g\nzr = %.17g\nzi = %.17g\nn = %d\nk = %d\n", ci, x, cr,
           zr, zi, n, k);
    printf("zr2 = %.17g\nzi2 = %.17g\nc = %d\n", zr2, zi2, c);
    if (argc > 1) {
        FILE* f = fopen(argv[1], "wb");
        if (!f) return 1;
        fprintf(f, "P6\n%d %d\n255\n", w, h);
        for (int32_t p = 0; p < w * h; p++) {
            unsigned char rgb[3] = {pix[p] >> 16 & 255, pix[p] >> 8 & 255, pix[p] & 255};
            fwrite(rgb, 1, 3, f);
        }
        fclose(f);
    }
    free(pix);
    return 0;
}
