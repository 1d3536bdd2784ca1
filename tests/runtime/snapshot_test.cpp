// Tests of writing a window's pixels to PPM and PNG files.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/runtime.h"

using namespace runtime;

namespace {

// A 3x2 record with distinct channels in every pixel; the top byte must be dropped.
struct Snapshot : ::testing::Test {
    // Pixels run row by row, so with a width of 3 the second row starts at 0xAA123456.
    uint32_t pixels[6] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xAA123456, 0x00FFFFFF, 0x00010203};
    WindowRecord w{};
    std::string dir;

    void SetUp() override {
        w.width = 3;
        w.height = 2;
        w.pixels = pixels;
        w.alive = 1;
        // mkdtemp replaces the X's in place, so the template has to be a writable array, and dir
        // is copied from it only afterwards.
        char tmpl[] = "/tmp/pixsnapXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // Builds the expected bytes for both formats: red, green, blue, with no row padding, so
    // 0xAA123456 becomes 12 34 56.
    std::vector<uint8_t> rgb() const {
        std::vector<uint8_t> out;
        for (uint32_t p : pixels)
            out.insert(out.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        return out;
    }
};

std::string readFile(const std::string& path) {
    // Stream buffer iterators keep whitespace bytes, which pixel data may contain; a file that
    // cannot be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST_F(Snapshot, PpmBytesExactly) {
    std::string path = dir + "/a.ppm";
    ASSERT_TRUE(writeSnapshot(&w, path.c_str()));
    std::vector<uint8_t> body = rgb();
    std::string want = "P6\n3 2\n255\n" + std::string(body.begin(), body.end());
    EXPECT_EQ(readFile(path), want);
}

TEST_F(Snapshot, PngReadsBackAsRgb) {
    std::string path = dir + "/a.png";
    ASSERT_TRUE(writeSnapshot(&w, path.c_str()));

    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << img.message;
    EXPECT_EQ(img.width, 3u);
    EXPECT_EQ(img.height, 2u);
    // This checks the format stored in the file, so it must come before the next line overwrites
    // it with the requested output format.
    EXPECT_EQ(img.format & PNG_FORMAT_FLAG_ALPHA, 0u) << "8-bit RGB, no alpha";
    img.format = PNG_FORMAT_RGB;
    // The size depends on the format just set: 3 * 2 pixels of 3 bytes make 18.
    std::vector<uint8_t> got(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, got.data(), 0, nullptr)) << img.message;
    EXPECT_EQ(got, rgb());
}

TEST_F(Snapshot, FailuresReturnFalse) {
    EXPECT_FALSE(writeSnapshot(&w, (dir + "/missing/a.ppm").c_str()));
    EXPECT_FALSE(writeSnapshot(&w, (dir + "/missing/a.png").c_str()));
    EXPECT_FALSE(writeSnapshot(nullptr, (dir + "/b.ppm").c_str()));
    // Opening /dev/full succeeds and writing to it fails, possibly only when buffered bytes are
    // flushed, unlike the missing directory above.
    EXPECT_FALSE(writeSnapshot(&w, "/dev/full")) << "a full disk is a failure";
}

} // namespace
