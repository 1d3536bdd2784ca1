// source.cpp - reads the source file as a text-mode stream: CR before LF is dropped.
#include <cstdio>

#include <sys/stat.h>

#include "driver/driver.h"

namespace driver {

bool readSource(const char* path, char* buf) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) { // a folder is no text
        std::fclose(f);
        return false;
    }
    int n = 0;
    int c = std::getc(f);
    while (c != EOF && n < kSourceSize - 1) {
        int next = std::getc(f);
        if (c == '\r' && next == '\n') { // the pair reads as one line feed
            c = next;
            continue;
        }
        buf[n++] = static_cast<char>(c);
        c = next;
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    buf[n] = 0;
    return ok;
}

} // namespace driver
