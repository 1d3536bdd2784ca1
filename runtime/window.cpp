// window.cpp - the window service: a pixel buffer shown in an X11 window on its own thread.
//
// Invariants:
//  - A process has 16 window slots; a slot is claimed once and never freed, and every
//    record and pixel buffer is kept until the process ends (so setPix after the user
//    closed the window writes into memory that is still ours).
//  - Each window has its own Display connection, opened by openWindow and from then on
//    used only by that window's thread. The main thread talks to the window thread
//    through the slot's Link: a repaint ticket under a mutex plus one byte on a wake pipe,
//    and waits on the condition variable for the thread to report the ticket painted.
//  - No wait of the main thread is unbounded: a stuck or dead window thread costs at
//    most a few seconds per request, never a hang.
//  - Without a display the record is headless: alive, pixels kept, repaints do nothing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "runtime/runtime.h"

namespace runtime {

namespace {

constexpr int slotCount = 16;
constexpr auto startupTimeout = std::chrono::seconds(3);
constexpr auto paintTimeout = std::chrono::seconds(2);
constexpr int mapWaitMs = 1000;

enum class LinkState { starting, shown, failed, closed };

// What the main thread and one window thread share beyond the record itself.
struct Link {
    std::mutex m;
    std::condition_variable cv;
    LinkState state = LinkState::starting;
    uint32_t requested = 0; // last repaint ticket handed out
    uint32_t painted = 0;   // last ticket the window thread has painted
    int wakeRead = -1;      // never closed: a late write must not hit a reused fd
    int wakeWrite = -1;
};

// 0 = free, 1 = claimed (no window yet), else the slot's X11 Window id.
std::atomic<uintptr_t> windowHandles[slotCount];
WindowRecord* windowRecords[slotCount];
Link links[slotCount];
std::mutex claimMutex;

thread_local bool xErrorSeen = false;

// Protocol errors (e.g. a window that could not be created) are noted, not fatal.
int onXError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

void setState(Link& link, LinkState s) {
    {
        std::lock_guard lk(link.m);
        link.state = s;
    }
    link.cv.notify_all();
}

// Position of the lowest set bit of a colour mask and the number of bits in it.
void maskShape(unsigned long mask, int& low, int& bits) {
    low = 0;
    bits = 0;
    if (!mask) return;
    while (!(mask & 1)) mask >>= 1, ++low;
    while (mask & 1) mask >>= 1, ++bits;
}

unsigned long channelTo(uint32_t c8, unsigned long mask) {
    int low, bits;
    maskShape(mask, low, bits);
    if (!bits) return 0;
    unsigned long v = bits >= 8 ? c8 << (bits - 8) : c8 >> (8 - bits);
    return (v << low) & mask;
}

// The window thread's X objects. When the visual stores 0x00RRGGBB words natively the
// image points straight at the pixel buffer; otherwise it has its own buffer that each
// paint fills by converting every pixel.
struct Painter {
    Display* d = nullptr;
    Window win = 0;
    GC gc = nullptr;
    XImage* img = nullptr;
    bool direct = false;
};

bool makeImage(Painter& p, WindowRecord* w, Visual* vis, int depth) {
    bool rgbVisual = vis->red_mask == 0xff0000 && vis->green_mask == 0xff00 &&
                     vis->blue_mask == 0xff && (depth == 24 || depth == 32);
    char* data = reinterpret_cast<char*>(w->pixels);
    p.img = XCreateImage(p.d, vis, depth, ZPixmap, 0, rgbVisual ? data : nullptr, w->width,
                         w->height, 32, 0);
    if (!p.img) return false;
    if (rgbVisual && p.img->bits_per_pixel == 32 && p.img->bytes_per_line == w->width * 4) {
        p.direct = true;
        p.img->byte_order = LSBFirst; // our words are little-endian; Xlib swaps if needed
        return true;
    }
    p.img->data = static_cast<char*>(std::calloc(p.img->bytes_per_line, w->height));
    return p.img->data != nullptr;
}

void paint(Painter& p, WindowRecord* w) {
    if (!p.direct) {
        Visual* vis = DefaultVisual(p.d, DefaultScreen(p.d));
        for (int y = 0; y < w->height; ++y) {
            for (int x = 0; x < w->width; ++x) {
                uint32_t c = w->pixels[y * w->width + x];
                XPutPixel(p.img, x, y,
                          channelTo(c >> 16 & 0xff, vis->red_mask) |
                              channelTo(c >> 8 & 0xff, vis->green_mask) |
                              channelTo(c & 0xff, vis->blue_mask));
            }
        }
    }
    XPutImage(p.d, p.win, p.gc, p.img, 0, 0, 0, 0, w->width, w->height);
    XSync(p.d, False); // the server has drawn the frame before we report it painted
}

// Creates and maps the window: client area exactly width x height (the size hints ask
// the window manager not to resize it), title from the record, close box delivered as
// WM_DELETE_WINDOW. Waits a bounded time for the map so the first requested repaint
// lands on a visible window.
bool createWindow(Painter& p, WindowRecord* w, Atom& wmDelete) {
    Display* d = p.d;
    int scr = DefaultScreen(d);
    Visual* vis = DefaultVisual(d, scr);
    int depth = DefaultDepth(d, scr);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(d, scr);
    attrs.event_mask = ExposureMask | StructureNotifyMask;
    xErrorSeen = false;
    p.win = XCreateWindow(d, RootWindow(d, scr), 0, 0, w->width, w->height, 0, depth, InputOutput,
                          vis, CWBackPixel | CWEventMask, &attrs);
    XSync(d, False);
    if (!p.win || xErrorSeen) return false;
    XStoreName(d, p.win, w->title);
    if (XSizeHints* hints = XAllocSizeHints()) {
        hints->flags = PSize | PMinSize | PMaxSize;
        hints->width = hints->min_width = hints->max_width = w->width;
        hints->height = hints->min_height = hints->max_height = w->height;
        XSetWMNormalHints(d, p.win, hints);
        XFree(hints);
    }
    wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, p.win, &wmDelete, 1);
    p.gc = XCreateGC(d, p.win, 0, nullptr);
    if (!makeImage(p, w, vis, depth)) return false;
    XMapWindow(d, p.win);
    XSync(d, False);
    if (xErrorSeen) return false;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mapWaitMs);
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return true; // a window manager may map it later; carry on
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

// A lost connection to the X server ends that window, not the process (Xlib's own
// handler would exit). The window is closed for everyone (repaints stop, alive drops)
// and the thread that met the loss, its window thread, parks for good without touching
// the dead connection again.
int onConnectionLost(Display* d) {
    for (int i = 0; i < slotCount; ++i) {
        WindowRecord* w = windowRecords[i];
        if (w && w->instance == d) {
            setState(links[i], LinkState::closed);
            w->alive = 0;
        }
    }
    for (;;) pause();
}

// Serves one window until the user closes it or the connection breaks: paints on Expose
// and on every repaint ticket from the main thread.
void windowThread(WindowRecord* w) {
    Link& link = links[w->slot];
    Painter p;
    p.d = static_cast<Display*>(w->instance);
    Atom wmDelete = 0;
    if (!createWindow(p, w, wmDelete)) {
        setState(link, LinkState::failed);
        return; // the record stays alive with its pixels; repaints skip it
    }
    w->window = reinterpret_cast<void*>(p.win);
    windowHandles[w->slot] = p.win;
    setState(link, LinkState::shown);
    paint(p, w);

    bool open = true;
    while (open) {
        while (open && XPending(p.d)) {
            XEvent e;
            XNextEvent(p.d, &e);
            if (e.type == Expose && e.xexpose.count == 0) paint(p, w);
            if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == wmDelete)
                open = false;
            if (e.type == DestroyNotify) open = false;
        }
        if (!open) break;
        pollfd fds[2] = {{ConnectionNumber(p.d), POLLIN, 0}, {link.wakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue; // EINTR
        if (fds[0].revents & (POLLERR | POLLHUP)) break;
        if (fds[1].revents & POLLIN) {
            char buf[64];
            while (read(link.wakeRead, buf, sizeof buf) > 0) {
            }
            uint32_t ticket;
            {
                std::lock_guard lk(link.m);
                ticket = link.requested;
            }
            paint(p, w);
            {
                std::lock_guard lk(link.m);
                link.painted = ticket;
            }
            link.cv.notify_all();
        }
    }

    // Repaint requests stop first; alive drops only once the connection is gone, so
    // whoever sees alive == 0 knows this thread no longer talks to the server.
    setState(link, LinkState::closed);
    if (p.direct) p.img->data = nullptr; // the pixel buffer outlives the window
    XDestroyImage(p.img);
    XFreeGC(p.d, p.gc);
    XDestroyWindow(p.d, p.win);
    XCloseDisplay(p.d);
    w->alive = 0;
}

Display* connectDisplay() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(onXError);
        XSetIOErrorHandler(onConnectionLost);
    });
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    return XOpenDisplay(nullptr);
}

} // namespace

// Before: slot table with k used slots. After: slot k claimed, its record filled, the
// window thread started (or a headless record when no display is reachable).
WindowRecord* openWindow(int32_t width, int32_t height, const char* title) {
    if (width <= 0 || height <= 0) return nullptr;
    uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (bytes > UINT32_MAX || bytes > SIZE_MAX) return nullptr;

    std::lock_guard claim(claimMutex);
    int slot = 0;
    while (slot < slotCount && windowHandles[slot] != 0) ++slot;
    if (slot == slotCount) return nullptr;
    auto* pixels = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), 4));
    if (!pixels) return nullptr;
    auto* w = new WindowRecord{};
    windowHandles[slot] = 1;
    windowRecords[slot] = w;
    w->slot = slot;
    if (title) std::strncpy(w->title, title, sizeof w->title - 1);
    w->alive = 1;
    w->width = width;
    w->height = height;
    w->pixels = pixels;
    w->lastRepaint = pixClock();

    Link& link = links[slot];
    Display* d = connectDisplay();
    int fds[2];
    if (d && pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        XCloseDisplay(d);
        d = nullptr;
    }
    if (!d) {
        w->headless = 1;
        setState(link, LinkState::failed);
        return w;
    }
    link.wakeRead = fds[0];
    link.wakeWrite = fds[1];
    w->instance = d;
    try {
        std::thread(windowThread, w).detach();
    } catch (...) {
        setState(link, LinkState::failed);
    }
    return w;
}

bool repaintDue(int32_t now, int32_t lastRepaint, int32_t interval) {
    if (interval == 0) return true;
    return static_cast<uint32_t>(now) - static_cast<uint32_t>(lastRepaint) >=
           static_cast<uint32_t>(interval);
}

void repaintNow(WindowRecord* w) {
    if (!w || !w->alive) return;
    if (!w->headless) {
        Link& link = links[w->slot];
        std::unique_lock lk(link.m);
        link.cv.wait_for(lk, startupTimeout, [&] { return link.state != LinkState::starting; });
        if (link.state == LinkState::shown) {
            uint32_t ticket = ++link.requested;
            char b = 1;
            // A full pipe already holds a wake-up, so a failed write loses nothing.
            [[maybe_unused]] ssize_t n = write(link.wakeWrite, &b, 1);
            link.cv.wait_for(lk, paintTimeout, [&] {
                return link.state != LinkState::shown ||
                       static_cast<int32_t>(link.painted - ticket) >= 0;
            });
        }
    }
    w->lastRepaint = pixClock();
}

void repaintThrottled(WindowRecord* w, int32_t interval) {
    if (w && repaintDue(pixClock(), w->lastRepaint, interval)) repaintNow(w);
}

bool windowIsShown(const WindowRecord* w) {
    if (!w || w->headless) return false;
    Link& link = links[w->slot];
    std::unique_lock lk(link.m);
    link.cv.wait_for(lk, startupTimeout, [&] { return link.state != LinkState::starting; });
    return link.state == LinkState::shown || link.state == LinkState::closed;
}

} // namespace runtime
