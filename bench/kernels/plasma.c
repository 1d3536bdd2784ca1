/* plasma: the C twin of plasma.pix, drawing into a plain array instead of a window.
   With a file name as its argument it also writes the last frame as a binary PPM, so the
   pixels can be compared byte for byte with pixjit's snapshot. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    int32_t W = 200, H = 150, frames = 12;
    uint32_t* pix = calloc((size_t)W * H, sizeof *pix);
    if (!pix) return 1;
    int32_t tot = 0, frame = 0, y = 0, x = 0, r = 0, g = 0, b = 0;
    double t = 0, cx = 0, cy = 0, fy = 0, wy = 0, fx = 0, dx = 0, dy = 0, v = 0;
    while (frame < frames) {
        t = (double)frame * 0.06;
        cx = 100.0 + 60.0 * sin(t * 0.7);
        cy = 75.0 + 45.0 * cos(t * 0.9);
        y = 0;
        while (y < H) {
            fy = (double)y;
            wy = sin(fy * 0.045 + t * 0.8);
            x = 0;
            while (x < W) {
                fx = (double)x;
                dx = fx - cx;
                dy = fy - cy;
                v = sin(fx * 0.05 + t) + wy + sin((fx + fy) * 0.03 + t * 1.3) +
                    sin(sqrt(dx * dx + dy * dy) * 0.09 - t * 1.7);
                r = (int32_t)(127.5 + 127.0 * sin(v * 0.8));
                g = (int32_t)(127.5 + 127.0 * sin(v * 0.8 + 2.1));
                b = (int32_t)(127.5 + 127.0 * sin(v * 0.8 + 4.2));
                pix[y * W + x] = (uint32_t)((r & 255) << 16 | (g & 255) << 8 | (b & 255));
                tot += r + g + b;
                x++;
            }
            y++;
        }
        frame++;
    }
    printf("W = %d\nH = %d\nframes = %d\ntot = %d\nframe = %d\ny = %d\nx = %d\n", W, H, frames, tot,
           frame, y, x);
    printf("t = %.17g\ncx = %.17g\ncy = %.17g\nfy = %.17g\nwy = %.17g\nfx = %.17g\n", t, cx, cy, fy,
           wy, fx);
    printf("dx = %.17g\ndy = %.17g\nv = %.17g\nr = %d\ng = %d\nb = %d\n", dx, dy, v, r, g, b);
    if (argc > 1) {
        FILE* f = fopen(argv[1], "wb");
        if (!f) return 1;
        fprintf(f, "P6\n%d %d\n255\n", W, H);
        for (int32_t p = 0; p < W * H; p++) {
            unsigned char rgb[3] = {pix[p] >> 16 & 255, pix[p] >> 8 & 255, pix[p] & 255};
            fwrite(rgb, 1, 3, f);
        }
        fclose(f);
    }
    free(pix);
    return 0;
}
