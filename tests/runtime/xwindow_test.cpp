// A real window under a private Xvfb server: the client size, the title and the pixels
// are read back through a second X connection. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
// Xlib's None and Bool macros clash with gtest's names, so it comes after gtest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/runtime.h"

using namespace runtime;

namespace {

bool onPath(const char* prog) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string file = dirs.substr(start, end - start) + "/" + prog;
        if (access(file.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Xvfb picks a free display number itself and reports it on -displayfd once it accepts
// connections, so parallel test runs never collide.
struct Xvfb {
    pid_t pid = -1;
    std::string display;

    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            // The server ends with the test however the test ends (a timeout kills it
            // with SIGKILL, and no destructor runs then).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string num;
        pollfd pfd{fds[0], POLLIN, 0};
        char c;
        while (poll(&pfd, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') num += c;
        close(fds[0]);
        if (num.empty()) return false;
        display = ":" + num;
        return true;
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

void callBuiltin(const char* name, uint8_t* vars, RuntimeBlock* rb,
                 std::initializer_list<int32_t> args) {
    int k = 0;
    for (int32_t a : args) std::memcpy(vars + 264 + 16 * k++, &a, 4);
    for (const Builtin* b = builtinTable; b->name; ++b)
        if (std::strcmp(b->name, name) == 0) b->entry(vars, rb);
}

uint32_t pattern(int x, int y, int frame) {
    return uint32_t(x * 0x130000 + y * 0x3100 + frame * 0x41) & 0xFFFFFF;
}

// Reads the window's client area back and compares every pixel with the pattern.
void expectShows(Display* d, Window win, int width, int height, int frame) {
    XImage* img = XGetImage(d, win, 0, 0, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((XGetPixel(img, x, y) & 0xFFFFFF) != pattern(x, y, frame) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " frame " << frame << ": got "
                              << std::hex << XGetPixel(img, x, y);
    XDestroyImage(img);
}

std::atomic<int> windowsGone{0};

TEST(XWindow, ShowsPixelsAtRequestedSizeAndCloses) {
    ASSERT_TRUE(onPath("Xvfb")) << "Xvfb is not installed (tools/ensure-deps.sh installs it)";
    windowGoneHook = [] { ++windowsGone; }; // instead of ending the test process
    Xvfb server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    setenv("DISPLAY", server.display.c_str(), 1);

    const int width = 13, height = 7;
    alignas(16) uint8_t vars[1600] = {};
    RuntimeBlock rb{};
    callBuiltin("openWin", vars, &rb, {width, height});
    WindowRecord* w = rb.window;
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(windowIsShown(w));
    EXPECT_EQ(w->headless, 0);

    Display* d = XOpenDisplay(server.display.c_str());
    ASSERT_NE(d, nullptr);
    Window win = reinterpret_cast<Window>(w->window);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(d, win, &attrs));
    EXPECT_EQ(attrs.width, width);
    EXPECT_EQ(attrs.height, height);
    EXPECT_EQ(attrs.map_state, IsViewable);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(d, win, &name));
    EXPECT_STREQ(name, "window");
    XFree(name);
    XSizeHints hints;
    long supplied;
    ASSERT_TRUE(XGetWMNormalHints(d, win, &hints, &supplied));
    EXPECT_EQ(hints.min_width, width);
    EXPECT_EQ(hints.max_width, width);
    EXPECT_EQ(hints.min_height, height);
    EXPECT_EQ(hints.max_height, height);

    // Each repaint must be on screen by the time leapFlushAll returns.
    for (int frame = 0; frame < 2; ++frame) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                callBuiltin("setPix", vars, &rb, {x, y, int32_t(pattern(x, y, frame))});
        callBuiltin("leapFlushAll", vars, &rb, {0});
        expectShows(d, win, width, height, frame);
    }

    // The close box: the window manager's WM_DELETE_WINDOW ends the window's loop.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, win, False, NoEventMask, &ev);
    XFlush(d);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (w->alive && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(w->alive, 0);
    EXPECT_EQ(windowsGone, 1) << "closing the last window must end the process";
    EXPECT_TRUE(windowIsShown(w)) << "a window the user closed was still shown";

    auto t0 = std::chrono::steady_clock::now();
    callBuiltin("setPix", vars, &rb, {0, 0, 0xFFFFFF});
    callBuiltin("leapFlushAll", vars, &rb, {0});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    XCloseDisplay(d);
}

} // namespace
