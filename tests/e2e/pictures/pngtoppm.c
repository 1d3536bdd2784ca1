/* pngtoppm.c - reads an 8-bit RGB PNG with libpng and writes its pixels as a binary PPM
 * on stdout, so that a PNG snapshot can be compared byte for byte with a PPM.
 * Usage: pngtoppm FILE.png > FILE.ppm; exit 1 if the file is no such PNG. */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        fprintf(stderr, "pngtoppm: %s is not a readable PNG\n", argv[1]);
        return 1;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB) {
        fprintf(stderr, "pngtoppm: %s is not 8-bit RGB\n", argv[1]);
        return 1;
    }
    png_bytep row = malloc(png_get_rowbytes(png, info));
    printf("P6\n%u %u\n255\n", (unsigned)w, (unsigned)h);
    for (png_uint_32 y = 0; y < h; y++) {
        png_read_row(png, row, NULL);
        fwrite(row, 3, w, stdout);
    }
    png_read_end(png, NULL);
    return 0;
}
