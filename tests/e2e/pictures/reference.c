/* reference.c - computes the pictures of the snapshot tests independently of pixjit and
 * writes each as the binary PPM that a snapshot of the same window holds.
 * Usage: reference NAME > NAME.ppm, NAME one of gradient, mandelbrot, rings, clipped, pattern. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int width, height;
static uint32_t* pixels;

static void open_window(int w, int h) {
    width = w;
    height = h;
    pixels = calloc((size_t)w * h, 4);
}

static uint32_t rgb(int r, int g, int b) {
    return (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

static void set_pix(int x, int y, uint32_t c) {
    if (x >= 0 && x < width && y >= 0 && y < height) pixels[y * width + x] = c;
}

static void write_ppm(void) {
    printf("P6\n%d %d\n255\n", width, height);
    for (int i = 0; i < width * height; i++) {
        putchar(pixels[i] >> 16 & 0xff);
        putchar(pixels[i] >> 8 & 0xff);
        putchar(pixels[i] & 0xff);
    }
}

static void gradient(void) {
    open_window(256, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) set_pix(x, y, rgb(x, 96, y));
}

/* The example program's Mandelbrot set, the same operations in the same order. */
static void mandelbrot(void) {
    open_window(320, 240);
    for (int y = 0; y < 240; y++) {
        double ci = (double)y * 2.4 / 240.0 - 1.2;
        for (int x = 0; x < 320; x++) {
            double cr = (double)x * 3.2 / 320.0 - 2.2;
            double zr = 0.0, zi = 0.0;
            int n = 0;
            while (n < 64) {
                double zr2 = zr * zr, zi2 = zi * zi;
                if (zr2 + zi2 > 4.0) break;
                zi = 2.0 * zr * zi + ci;
                zr = zr2 - zi2 + cr;
                n++;
            }
            if (n == 64) n = 0;
            set_pix(x, y, rgb(n * 4 % 256, n * 16 % 256, n * 2 % 256 + 40));
        }
    }
}

/* The example program's rings: the ring index of the squared distance from the centre. */
static void rings(void) {
    open_window(240, 240);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 240; x++) {
            int dx = x - 120, dy = y - 120, ring = (dx * dx + dy * dy) / 900 % 3;
            uint32_t c = rgb(250, 250, 240);
            if (ring == 1) c = rgb(200, 30, 60);
            if (ring == 2) c = rgb(20, 60, 160);
            set_pix(x, y, c);
        }
}

/* clipped.pix: only the pixels inside the window survive. */
static void clipped(void) {
    open_window(37, 23);
    for (int y = 0; y < 23; y++)
        for (int x = 0; x < 37; x++) set_pix(x, y, rgb(x * 7, y * 11, (x + y) * 3));
    set_pix(36, 22, rgb(1, 2, 3));
}

/* The window test's pattern (window.pix): four quadrants and a diagonal. */
static void pattern(void) {
    open_window(123, 77);
    for (int y = 0; y < 77; y++)
        for (int x = 0; x < 123; x++) {
            uint32_t c = rgb(x < 61 ? 200 : 20, y < 38 ? 180 : 40, (x * 2 + y) % 256);
            if (x == y) c = rgb(255, 255, 255);
            set_pix(x, y, c);
        }
}

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "";
    if (!strcmp(name, "gradient"))
        gradient();
    else if (!strcmp(name, "mandelbrot"))
        mandelbrot();
    else if (!strcmp(name, "rings"))
        rings();
    else if (!strcmp(name, "clipped"))
        clipped();
    else if (!strcmp(name, "pattern"))
        pattern();
    else {
        fprintf(stderr, "reference: unknown picture '%s'\n", name);
        return 2;
    }
    write_ppm();
    return 0;
}
