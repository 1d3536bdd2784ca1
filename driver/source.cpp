// source.cpp - reads the source file (or standard input) as a text-mode stream: CR before
// LF is dropped, a lone CR ends a line like LF, and nothing is cut: a longer text or a NUL
// is refused.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "driver/driver.h"

namespace driver {
namespace {

// The file's bytes one at a time, read in blocks with read(2): a start-up reads the file
// with a few system calls and no stream of the C library (whose buffer, locking and code
// cost a short program more than its whole compilation). A read error ends the bytes.
struct ByteReader {
    int fd;
    bool failed;
    int pos, len;
    unsigned char block[4096];
};

int nextByte(ByteReader& r) {
    if (r.pos < r.len) return r.block[r.pos++];
    if (r.len < 0) return EOF; // the end was reached (or a read failed) before
    ssize_t k;
    do k = read(r.fd, r.block, sizeof r.block);
    while (k < 0 && errno == EINTR);
    if (k <= 0) {
        r.failed = k < 0;
        r.len = -1;
        return EOF;
    }
    r.len = static_cast<int>(k);
    r.pos = 1;
    return r.block[0];
}

} // namespace

SourceStatus readSource(const char* path, char* buf, int* badAt) {
    buf[0] = 0;
    int fd = open(path, O_RDONLY); // a folder opens, and its first read fails with EISDIR
    if (fd < 0) return kSourceUnreadable;
    SourceStatus status = readSourceFd(fd, buf, badAt);
    int why = errno;
    close(fd);
    errno = why;
    return status;
}

SourceStatus readSourceFd(int fd, char* buf, int* badAt) {
    buf[0] = 0;
    ByteReader r;
    r.fd = fd;
    r.failed = false;
    r.pos = r.len = 0;
    SourceStatus status = kSourceRead;
    int n = 0;
    int c = nextByte(r);
    while (c != EOF) {
        int next = nextByte(r);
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
    if (r.failed) status = kSourceUnreadable;
    buf[n] = 0;
    if (badAt) *badAt = n;
    return status;
}

void blankInterpreterLine(char* src) {
    if (src[0] != '#' || src[1] != '!') return;
    for (char* p = src; *p && *p != '\n'; ++p) *p = ' ';
}

} // namespace driver
