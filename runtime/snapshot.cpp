// snapshot.cpp - writes a window's pixels to an image file: binary PPM, or PNG by name;
// and the numbered PNG frames of --frames.
//
// Both formats store the 0x00RRGGBB words as R, G, B bytes, rows from the top; the
// unused top byte of a pixel is dropped. libpng is loaded when the first PNG is written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/dynlib.h"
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

void pngError(png_structp ps, png_const_charp msg) {
    std::fprintf(stderr, "png: %s\n", msg);
    png.png_longjmp(ps, 1);
}

// 8-bit RGB, no interlace; libpng reports failures through pngError's longjmp.
bool writePng(const WindowRecord* w, std::FILE* f, std::vector<uint8_t>& row) {
    requirePng();
    png_structp ps = png.png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, nullptr);
    if (!ps) return false;
    png_infop info = png.png_create_info_struct(ps);
    if (!info) {
        png.png_destroy_write_struct(&ps, nullptr);
        return false;
    }
    // png_jmpbuf(ps), spelled out: the macro names the function, not our pointer to it.
    if (setjmp(*png.png_set_longjmp_fn(ps, longjmp, sizeof(jmp_buf)))) {
        png.png_destroy_write_struct(&ps, &info);
        return false;
    }
    png.png_init_io(ps, f);
    png.png_set_IHDR(ps, info, w->width, w->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png.png_write_info(ps, info);
    for (int y = 0; y < w->height; ++y) {
        rowToRgb(w, y, row.data());
        png.png_write_row(ps, row.data());
    }
    png.png_write_end(ps, nullptr);
    png.png_destroy_write_struct(&ps, &info);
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

void writeFrame(const WindowRecord* w) {
    static int frame = 0;
    const char* dir = settings.framesDir;
    std::vector<char> path(std::strlen(dir) + 32);
    auto framePath = [&](int k) {
        std::snprintf(path.data(), path.size(), "%s/frame-%05d.png", dir, k);
        return path.data();
    };
    if (frame == 0 && mkdir(dir, 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "pixjit: cannot make the frames folder %s: %s\n", dir,
                     std::strerror(errno));
    } else {
        // The folder holds this run's frames only: those of an earlier run (a longer
        // version under --watch, say) would join the video made from them.
        if (frame == 0)
            for (int k = 1; unlink(framePath(k)) == 0; ++k) {
            }
        if (writeSnapshot(w, framePath(++frame))) {
            if (frame != settings.maxFrames) return;
            // --max-frames: the run ends here, as after the last frame of a whole run.
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(0);
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}

} // namespace runtime
