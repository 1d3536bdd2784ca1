// snapshot.cpp - writes a window's pixels to an image file: binary PPM, or PNG by name.
//
// Both formats store the 0x00RRGGBB words as R, G, B bytes, rows from the top; the
// unused top byte of a pixel is dropped.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/runtime.h"

namespace runtime {

namespace {

void rowToRgb(const WindowRecord* w, int y, uint8_t* out) {
    const uint32_t* row = w->pixels + size_t(y) * size_t(w->width);
    for (int x = 0; x < w->width; ++x) {
        out[3 * x] = row[x] >> 16 & 0xff;
        out[3 * x + 1] = row[x] >> 8 & 0xff;
        out[3 * x + 2] = row[x] & 0xff;
    }
}

bool endsWith(const char* s, const char* suffix) {
    size_t n = std::strlen(s), k = std::strlen(suffix);
    return n >= k && std::strcmp(s + n - k, suffix) == 0;
}

// "P6\n<width> <height>\n255\n" followed by width * height RGB triples.
bool writePpm(const WindowRecord* w, std::FILE* f, std::vector<uint8_t>& row) {
    if (std::fprintf(f, "P6\n%d %d\n255\n", w->width, w->height) < 0) return false;
    for (int y = 0; y < w->height; ++y) {
        rowToRgb(w, y, row.data());
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) return false;
    }
    return true;
}

void pngError(png_structp png, png_const_charp msg) {
    std::fprintf(stderr, "png: %s\n", msg);
    png_longjmp(png, 1);
}

// 8-bit RGB, no interlace; libpng reports failures through pngError's longjmp.
bool writePng(const WindowRecord* w, std::FILE* f, std::vector<uint8_t>& row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w->width, w->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < w->height; ++y) {
        rowToRgb(w, y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writeSnapshot(const WindowRecord* w, const char* path) {
    if (!w || !w->pixels || w->width <= 0 || w->height <= 0 || !path) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> row(size_t(w->width) * 3);
    bool ok = endsWith(path, ".png") ? writePng(w, f, row) : writePpm(w, f, row);
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "%s: could not write the snapshot\n", path);
    return ok;
}

} // namespace runtime
