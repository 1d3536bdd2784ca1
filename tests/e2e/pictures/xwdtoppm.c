/* xwdtoppm.c - reads a window dump in XWD format (as xwd writes it for a TrueColor
 * window, 24 or 32 bits per pixel) and writes its pixels as a binary PPM on stdout, so
 * that a screenshot can be compared byte for byte with a reference picture.
 * Usage: xwdtoppm FILE.xwd > FILE.ppm; exit 1 if the dump has a format it cannot read. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* The header is a sequence of big-endian 32-bit words; these are the ones used. */
enum {
    XWD_HEADER_SIZE = 0,
    XWD_FORMAT = 2,
    XWD_WIDTH = 4,
    XWD_HEIGHT = 5,
    XWD_BYTE_ORDER = 7,
    XWD_BPP = 11,
    XWD_BPL = 12,
    XWD_RED = 14,
    XWD_GREEN = 15,
    XWD_BLUE = 16,
    XWD_NCOLORS = 19,
    XWD_WORDS = 25
};

static uint32_t be32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static int channel(uint32_t pixel, uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) shift++;
    uint32_t v = (pixel & mask) >> shift, max = mask >> shift;
    return (int)(v * 255 / max);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    rewind(f);
    unsigned char* d = malloc(size > 0 ? (size_t)size : 1);
    if (size < XWD_WORDS * 4 || fread(d, 1, (size_t)size, f) != (size_t)size) return 1;
    uint32_t h[XWD_WORDS];
    for (int i = 0; i < XWD_WORDS; i++) h[i] = be32(d + 4 * i);
    uint32_t bpp = h[XWD_BPP], bpl = h[XWD_BPL], w = h[XWD_WIDTH], ht = h[XWD_HEIGHT];
    uint64_t start = (uint64_t)h[XWD_HEADER_SIZE] + 12ull * h[XWD_NCOLORS];
    if (h[XWD_FORMAT] != 2 || (bpp != 24 && bpp != 32) || (uint64_t)w * bpp / 8 > bpl ||
        start + (uint64_t)bpl * ht > (uint64_t)size) {
        fprintf(stderr, "xwdtoppm: unsupported dump: format %u, %u bits per pixel\n", h[XWD_FORMAT],
                bpp);
        return 1;
    }
    printf("P6\n%u %u\n255\n", w, ht);
    for (uint32_t y = 0; y < ht; y++)
        for (uint32_t x = 0; x < w; x++) {
            const unsigned char* p = d + start + (uint64_t)y * bpl + x * (bpp / 8);
            uint32_t pixel = 0;
            for (uint32_t b = 0; b < bpp / 8; b++) /* byte order 0: least significant first */
                pixel |= h[XWD_BYTE_ORDER] == 0 ? (uint32_t)p[b] << 8 * b
                                                : (uint32_t)p[b] << 8 * (bpp / 8 - 1 - b);
            putchar(channel(pixel, h[XWD_RED]));
            putchar(channel(pixel, h[XWD_GREEN]));
            putchar(channel(pixel, h[XWD_BLUE]));
        }
    return 0;
}
