// source.cpp - reads the source file as a text-mode stream: CR before LF is dropped, a
// lone CR ends a line like LF, and nothing is cut: a longer file or a NUL is refused.
#include <cstdio>

#include <sys/stat.h>

#include "driver/driver.h"

namespace driver {

SourceStatus readSource(const char* path, char* buf, int* badAt) {
    buf[0] = 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return kSourceUnreadable;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) { // a folder is no text
        std::fclose(f);
        return kSourceUnreadable;
    }
    SourceStatus status = kSourceRead;
    int n = 0;
    int c = std::getc(f);
    while (c != EOF) {
        int next = std::getc(f);
        if (c == '\r' && next == '\n') { // the pair reads as one line feed
            c = next;
            continue;
        }
        if (c == '\r') c = '\n'; // files from old editors end their lines with CR alone
        if (c == 0 || n == kSourceSize - 1) { // the text would end early, or be cut
            status = c == 0 ? kSourceHasNul : kSourceTooLong;
            break;
        }
        buf[n++] = static_cast<char>(c);
        c = next;
    }
    if (std::ferror(f)) status = kSourceUnreadable;
    std::fclose(f);
    buf[n] = 0;
    if (badAt) *badAt = n;
    return status;
}

} // namespace driver
