// The loader of the libraries that windows and PNG files need: what it fills and what it
// reports when a library or one of its functions is missing.
#include <gtest/gtest.h>

#include <string>

#include "runtime/dynlib.h"

using namespace runtime;

namespace {

TEST(DynLib, FillsEverySlotOrNone) {
    void* openDisplay = nullptr;
    void* missing = nullptr;
    const DynSymbol good[] = {{"XOpenDisplay", &openDisplay}};
    EXPECT_EQ(loadLibrary({"libX11.so.6", "libx11-6:i386", good, 1}), nullptr);
    EXPECT_NE(openDisplay, nullptr);

    // One unknown function: the reason is reported and no slot is touched.
    void* before = openDisplay;
    openDisplay = &before;
    const DynSymbol partly[] = {{"XOpenDisplay", &openDisplay}, {"XNoSuchFunction", &missing}};
    const char* why = loadLibrary({"libX11.so.6", "libx11-6:i386", partly, 2});
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("XNoSuchFunction"), std::string::npos) << why;
    EXPECT_EQ(openDisplay, &before);
    EXPECT_EQ(missing, nullptr);

    why = loadLibrary({"libpixjit-no-such-library.so.1", "none", good, 1});
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("libpixjit-no-such-library"), std::string::npos) << why;
}

// Every function the window service and the PNG writer call resolves in the libraries
// that the packages of tools/ensure-deps.sh install.
TEST(DynLib, EveryListedFunctionResolves) {
    requireX11();
    requirePng();
    EXPECT_NE(x11.XOpenDisplay, nullptr);
    EXPECT_NE(x11.XLookupKeysym, nullptr);
    EXPECT_NE(png.png_write_row, nullptr);
    EXPECT_NE(png.png_set_longjmp_fn, nullptr);
}

void requireMissing() {
    void* slot = nullptr;
    const DynSymbol one[] = {{"f", &slot}};
    requireLibrary({"libpixjit-no-such-library.so.1", "pixjit-test-package", one, 1});
}

TEST(DynLibDeathTest, AMissingLibraryEndsWithOneLineAndStatusOne) {
    EXPECT_EXIT(requireMissing(), testing::ExitedWithCode(1),
                "cannot load libpixjit-no-such-library.so.1 \\(install pixjit-test-package\\)");
}

} // namespace
