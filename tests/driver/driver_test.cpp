// driver_test.cpp - the command line and the reading of source files.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"

namespace {

// mkstemp overwrites the X's in name with the letters it chose, so name must be a writable array
// and not a pointer to a literal. Binary mode keeps carriage returns and NULs as given. The caller
// removes the file.
std::string tempFile(const std::string& bytes) {
    char name[] = "/tmp/pixjit-src-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return name;
}

// badAt stays -1 unless readSource writes to it.
struct Read {
    driver::SourceStatus status;
    std::string text; // what the buffer holds
    int badAt;
};

Read readAll(const std::string& bytes) {
    std::string path = tempFile(bytes);
    // The buffer starts full of X's and not zeros, so the text can end only where readSource
    // itself puts a NUL.
    std::vector<char> buf(driver::kSourceSize + 16, 'X');
    int badAt = -1;
    driver::SourceStatus status = driver::readSource(path.c_str(), buf.data(), &badAt);
    std::remove(path.c_str());
    // The string is built from a bare pointer and so stops at the first NUL in the buffer.
    return {status, buf.data(), badAt};
}

// For input that must be accepted. EXPECT_EQ does not stop the test, so the text is returned and
// compared even after a wrong status.
std::string read(const std::string& bytes) {
    Read r = readAll(bytes);
    EXPECT_EQ(r.status, driver::kSourceRead);
    return r.text;
}

TEST(Source, CarriageReturnsEndLines) {
    EXPECT_EQ(read("a = 1;\r\nb = 2;\r\n"), "a = 1;\nb = 2;\n");
    // Files from old editors end their lines with a carriage return alone.
    EXPECT_EQ(read("a\rb\r"), "a\nb\n");
    // The first carriage return stands alone and ends a line; the second belongs to the newline
    // after it. That makes two line ends, not three.
    EXPECT_EQ(read("\r\r\n"), "\n\n");
    EXPECT_EQ(read(""), "");
}

TEST(Source, NothingIsCut) {
    // 65535 characters are the longest text accepted. With one more, badAt is 65535, the offset of
    // the first character that no longer fits.
    EXPECT_EQ(read(std::string(65535, 'a')).size(), 65535u);
    Read r = readAll(std::string(65536, 'a'));
    EXPECT_EQ(r.status, driver::kSourceTooLong);
    EXPECT_EQ(r.badAt, 65535);
    // Dropped carriage returns do not count towards the limit.
    std::string crlf;
    // 21845 lines of three bytes make 65535 bytes in the file and 2 * 21845 = 43690 in the text.
    // Doubled, the text would still have 87380 characters and is refused.
    for (int i = 0; i < 21845; ++i) crlf += "a\r\n";
    std::string text = read(crlf);
    EXPECT_EQ(text.size(), 43690u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(readAll(crlf + crlf).status, driver::kSourceTooLong);
    // A NUL would end the text early: refused, with the text before it.
    r = readAll(std::string("x = 1;\n\0y = 2;", 14));
    // The length 14 given to the string keeps the bytes after the NUL, where a plain literal would
    // stop. Seven characters come before it, hence offset 7.
    EXPECT_EQ(r.status, driver::kSourceHasNul);
    EXPECT_EQ(r.text, "x = 1;\n");
    EXPECT_EQ(r.badAt, 7);
}

TEST(Source, FoldersAndMissingFilesCannotBeOpened) {
    std::vector<char> buf(driver::kSourceSize);
    // On Linux a folder can be opened for reading and fails only when it is read, so it is a
    // separate case from a missing path, with the same status expected.
    EXPECT_EQ(driver::readSource("/tmp", buf.data()), driver::kSourceUnreadable);
    EXPECT_EQ(driver::readSource("/no/such/file.pix", buf.data()), driver::kSourceUnreadable);
}

// One command line without the program name, and what it must give. emit, vars and file are
// compared only when status is -1.
struct OptionCase {
    std::vector<const char*> args;
    int status; // -1: run
    driver::Emit emit;
    bool vars;
    const char* file;
};

TEST(Options, Table) {
    // Status 1 means that no file was named, 2 a bad option. The first argument that is no option
    // is the file, and what follows it is left alone: "--vars - p.pix" reads "-". After "--" even
    // a name with a leading dash is a file.
    const OptionCase cases[] = {
        {{}, 1, driver::kEmitNone, false, nullptr},
        {{"p.pix"}, -1, driver::kEmitNone, false, "p.pix"},
        {{"p.pix", "--vars"}, -1, driver::kEmitNone, false, "p.pix"}, // after the file
        {{"--vars", "p.pix"}, -1, driver::kEmitNone, true, "p.pix"},
        {{"--emit=tir", "p.pix"}, -1, driver::kEmitTir, false, "p.pix"},
        {{"--emit=list", "--vars", "p.pix"}, -1, driver::kEmitList, true, "p.pix"},
        {{"--emit=", "p.pix"}, 2, driver::kEmitNone, false, nullptr},
        {{"--emit=tirx", "p.pix"}, 2, driver::kEmitNone, false, nullptr},
        {{"--bogus", "p.pix"}, 2, driver::kEmitNone, false, nullptr},
        {{"--vars"}, 1, driver::kEmitNone, true, nullptr},
        {{"-x", "p.pix"}, 2, driver::kEmitNone, false, nullptr}, // not taken for the file
        {{"-"}, -1, driver::kEmitNone, false, "-"},              // standard input
        {{"--vars", "-", "p.pix"}, -1, driver::kEmitNone, true, "-"},
        {{"--watch", "-"}, 2, driver::kEmitNone, false, nullptr},
        {{"--", "-p.pix"}, -1, driver::kEmitNone, false, "-p.pix"},
        {{"p.pix", "-x"}, -1, driver::kEmitNone, false, "p.pix"},
    };
    for (const OptionCase& c : cases) {
        // parseOptions skips the program name, so each row needs one in front. This vector has no
        // closing null pointer as main's argv has; argc alone marks its end.
        std::vector<char*> argv = {const_cast<char*>("pixjit")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        driver::Options o;
        testing::internal::CaptureStderr();
        int status = driver::parseOptions(static_cast<int>(argv.size()), argv.data(), &o);
        std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(status, c.status);
        // A missing file (status 1) must leave stderr empty too, so the test can tell the two
        // failures apart by their output.
        EXPECT_EQ(err.empty(), status != 2); // the usage line only for a bad option
        if (status == -1) {
            EXPECT_EQ(o.emit, c.emit);
            EXPECT_EQ(o.vars, c.vars);
            EXPECT_STREQ(o.file, c.file);
        }
    }
}

// The options of the window and of the edit-run loop: what each sets, and the values
// refused with the usage line (exit 2).
TEST(Options, WindowAndWatch) {
    // The default values let a refused row give just its arguments and status. They are also what
    // an option must hold when it is not given, as the first row checks.
    struct Case {
        std::vector<const char*> args;
        int status;
        int32_t scale = 1;
        const char* title = "window";
        const char* frames = nullptr;
        bool noWait = false, watch = false;
    };
    // The scale runs from 1 to 64, so 0 and 65 lie just outside; a leading zero, trailing letters,
    // a sign or no digits are refused as well. "--watch=p.pix" names no file either, yet expects
    // 2: the bad option counts first.
    const Case cases[] = {
        {{"p.pix"}, -1, 1, "window", nullptr, false, false},
        {{"--scale=3", "--title=big one", "p.pix"}, -1, 3, "big one", nullptr, false, false},
        {{"--scale=64", "--frames=out", "--no-wait", "p.pix"},
         -1,
         64,
         "window",
         "out",
         true,
         false},
        {{"--watch", "--scale=1", "p.pix"}, -1, 1, "window", nullptr, false, true},
        {{"--scale=0", "p.pix"}, 2},
        {{"--scale=65", "p.pix"}, 2},
        {{"--scale=03", "p.pix"}, 2},
        {{"--scale=2x", "p.pix"}, 2},
        {{"--scale=-2", "p.pix"}, 2},
        {{"--scale=", "p.pix"}, 2},
        {{"--title=", "p.pix"}, 2},
        {{"--frames=", "p.pix"}, 2},
        {{"--watch=p.pix"}, 2},
        {{"--no-wait=1", "p.pix"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("pixjit")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        driver::Options o;
        testing::internal::CaptureStderr();
        int status = driver::parseOptions(static_cast<int>(argv.size()), argv.data(), &o);
        // The text is dropped, but the call must stay: it ends the capture, and googletest allows
        // only one capture of stderr at a time.
        testing::internal::GetCapturedStderr();
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(status, c.status);
        // After a refusal the contents of o are not looked at.
        if (status != -1) continue;
        EXPECT_EQ(o.scale, c.scale);
        EXPECT_STREQ(o.title, c.title);
        // EXPECT_STREQ takes two null pointers as equal and a null as different from any string,
        // so it also covers rows without frames.
        EXPECT_STREQ(o.frames, c.frames);
        EXPECT_EQ(o.noWait, c.noWait);
        EXPECT_EQ(o.watch, c.watch);
    }
}

} // namespace
