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
//  - The process ends when the user closes the last window on screen (close box or
//    Escape) or when the X server goes away: a window nobody can see is no use.
//  - libX11 is loaded (dynlib.h) only when a window is opened with a display to show it.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "runtime/dynlib.h"
#include "runtime/runtime.h"

namespace runtime {

namespace {

constexpr int slotCount = 16;
constexpr auto startupTimeout = std::chrono::seconds(10); // a loaded machine is slow to map
constexpr auto paintTimeout = std::chrono::seconds(2);
constexpr int mapWaitMs = 1000;
constexpr auto connectPatience = std::chrono::seconds(3); // tries 10 ms apart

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

// Windows that are on screen now; the process ends when the user takes the last away.
std::mutex screenMutex;
std::condition_variable screenChanged;
int windowsOnScreen = 0;

thread_local bool xErrorSeen = false;

// What the program printed reaches stdout before the process ends from a window thread;
// a main thread stuck in a write (a full pipe) holds the lock, and then it is left.
void flushStdout() {
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
}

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

// The last window gone ends the process through the hook before the main thread, which
// may be waiting for this in waitWhileOnScreen, hears of it: the hook decides how.
void countOnScreen(int delta) {
    int left;
    {
        std::lock_guard lk(screenMutex);
        left = windowsOnScreen += delta;
    }
    if (delta < 0 && left == 0) lastWindowGone();
    screenChanged.notify_all();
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

// The window thread's X objects. When the visual stores 0x00RRGGBB words natively and
// the window shows every pixel once (scale 1), the image points straight at the pixel
// buffer; otherwise it has its own buffer of the on-screen size that each paint fills,
// converting every pixel and repeating it into a scale x scale block.
struct Painter {
    Display* d = nullptr;
    Window win = 0;
    GC gc = nullptr;
    XImage* img = nullptr;
    Atom wmDelete = 0;
    int scale = 1;
    bool direct = false;
    bool rgbVisual = false;
};

bool makeImage(Painter& p, WindowRecord* w, Visual* vis, int depth) {
    p.rgbVisual = vis->red_mask == 0xff0000 && vis->green_mask == 0xff00 &&
                  vis->blue_mask == 0xff && (depth == 24 || depth == 32);
    bool share = p.rgbVisual && p.scale == 1;
    char* data = reinterpret_cast<char*>(w->pixels);
    p.img = x11.XCreateImage(p.d, vis, depth, ZPixmap, 0, share ? data : nullptr,
                             w->width * p.scale, w->height * p.scale, 32, 0);
    if (!p.img) return false;
    p.img->byte_order = LSBFirst; // our words are little-endian; Xlib swaps if needed
    if (share && p.img->bits_per_pixel == 32 && p.img->bytes_per_line == w->width * 4) {
        p.direct = true;
        return true;
    }
    p.img->data = static_cast<char*>(std::calloc(p.img->bytes_per_line, w->height * p.scale));
    return p.img->data != nullptr;
}

// The value of one 0x00RRGGBB pixel in the window's visual.
unsigned long toVisual(const Painter& p, Visual* vis, uint32_t c) {
    if (p.rgbVisual) return c & 0xffffff;
    return channelTo(c >> 16 & 0xff, vis->red_mask) | channelTo(c >> 8 & 0xff, vis->green_mask) |
           channelTo(c & 0xff, vis->blue_mask);
}

// Fills the image from the pixel buffer: pixel (x, y) becomes the block of scale x scale
// image pixels at (x * scale, y * scale) (nearest neighbour).
void fillImage(Painter& p, WindowRecord* w) {
    Visual* vis = DefaultVisual(p.d, DefaultScreen(p.d));
    const int s = p.scale;
    const bool words = p.img->bits_per_pixel == 32;
    for (int y = 0; y < w->height; ++y) {
        const uint32_t* row = w->pixels + size_t(y) * size_t(w->width);
        for (int dy = 0; dy < s; ++dy) {
            int iy = y * s + dy;
            auto* line =
                reinterpret_cast<uint32_t*>(p.img->data + size_t(iy) * p.img->bytes_per_line);
            for (int x = 0; x < w->width; ++x) {
                unsigned long v = toVisual(p, vis, row[x]);
                for (int dx = 0; dx < s; ++dx) {
                    if (words)
                        line[x * s + dx] = static_cast<uint32_t>(v);
                    else
                        XPutPixel(p.img, x * s + dx, iy, v);
                }
            }
        }
    }
}

void paint(Painter& p, WindowRecord* w) {
    if (!p.direct) fillImage(p, w);
    x11.XPutImage(p.d, p.win, p.gc, p.img, 0, 0, 0, 0, w->width * p.scale, w->height * p.scale);
    x11.XSync(p.d, False); // the server has drawn the frame before we report it painted
}

// The events a window listens to: painting and closing, and the keys, buttons and
// pointer that input.cpp records for the input built-ins (key(), keyPressed(), ...).
constexpr long eventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                           PointerMotionMask | ButtonPressMask | ButtonReleaseMask |
                           EnterWindowMask | LeaveWindowMask | FocusChangeMask;

// WM_NAME holds a STRING, which is Latin-1: a UTF-8 title whose characters all are
// Latin-1 is stored so, and one with others as a UTF8_STRING, which Xlib's readers of
// the property convert; a title that is not UTF-8 at all keeps its bytes as they are.
void setOldTitle(Display* d, Window win, const char* title) {
    unsigned char latin1[sizeof WindowRecord::title];
    size_t n = 0;
    bool utf8 = true, fits = true;
    for (const auto* p = reinterpret_cast<const unsigned char*>(title); *p && utf8;) {
        uint32_t c = *p++;
        int more = c < 0x80             ? 0
                   : (c & 0xe0) == 0xc0 ? 1
                   : (c & 0xf0) == 0xe0 ? 2
                   : (c & 0xf8) == 0xf0 ? 3
                                        : -1;
        if (more < 0) {
            utf8 = false;
            break;
        }
        if (more) c &= 0x3f >> more;
        for (int k = 0; k < more && utf8; ++k, ++p) {
            if ((*p & 0xc0) != 0x80) utf8 = false;
            c = c << 6 | (*p & 0x3f);
        }
        if (c > 0xff) fits = false;
        latin1[n++] = static_cast<unsigned char>(c);
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(title);
    size_t len = std::strlen(title);
    Atom type = XA_STRING;
    if (utf8 && fits) {
        bytes = latin1;
        len = n;
    } else if (utf8) {
        type = x11.XInternAtom(d, "UTF8_STRING", False);
    }
    x11.XChangeProperty(d, win, XA_WM_NAME, type, 8, PropModeReplace, bytes, static_cast<int>(len));
}

// Creates and maps the window: client area exactly (width x height) * scale (the size
// hints ask the window manager not to resize it), title from the record, close box
// delivered as WM_DELETE_WINDOW. Waits a bounded time for the map so the first
// requested repaint lands on a visible window, and then takes the keyboard focus so
// that Escape reaches it even without a window manager.
bool createWindow(Painter& p, WindowRecord* w) {
    Display* d = p.d;
    int scr = DefaultScreen(d);
    Visual* vis = DefaultVisual(d, scr);
    int depth = DefaultDepth(d, scr);
    int width = w->width * p.scale, height = w->height * p.scale;
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(d, scr);
    attrs.event_mask = eventMask;
    xErrorSeen = false;
    p.win = x11.XCreateWindow(d, RootWindow(d, scr), 0, 0, width, height, 0, depth, InputOutput,
                              vis, CWBackPixel | CWEventMask, &attrs);
    x11.XSync(d, False);
    if (!p.win || xErrorSeen) return false;
    // The title as WM_NAME for old window managers and as UTF-8 in _NET_WM_NAME for the
    // others; the class lets window manager rules and task bars know pixjit's windows.
    setOldTitle(d, p.win, w->title);
    x11.XChangeProperty(d, p.win, x11.XInternAtom(d, "_NET_WM_NAME", False),
                        x11.XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(w->title),
                        static_cast<int>(std::strlen(w->title)));
    char resName[] = "pixjit", resClass[] = "Pixjit";
    XClassHint hint{resName, resClass};
    x11.XSetClassHint(d, p.win, &hint);
    // The process that owns the window, by which scripts find it (xdotool search --pid).
    long pid = getpid();
    x11.XChangeProperty(d, p.win, x11.XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    if (XSizeHints* hints = x11.XAllocSizeHints()) {
        hints->flags = PSize | PMinSize | PMaxSize;
        hints->width = hints->min_width = hints->max_width = width;
        hints->height = hints->min_height = hints->max_height = height;
        x11.XSetWMNormalHints(d, p.win, hints);
        x11.XFree(hints);
    }
    p.wmDelete = x11.XInternAtom(d, "WM_DELETE_WINDOW", False);
    x11.XSetWMProtocols(d, p.win, &p.wmDelete, 1);
    p.gc = x11.XCreateGC(d, p.win, 0, nullptr);
    if (!makeImage(p, w, vis, depth)) return false;
    x11.XMapWindow(d, p.win);
    x11.XSync(d, False);
    if (xErrorSeen) return false;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mapWaitMs);
    for (;;) {
        while (x11.XPending(d)) {
            XEvent e;
            x11.XNextEvent(d, &e);
            if (e.type == MapNotify) {
                x11.XSetInputFocus(d, p.win, RevertToParent, CurrentTime);
                x11.XSync(d, False); // a refused focus is only a noted error
                return true;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return true; // a window manager may map it later; carry on
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

// A lost connection to the X server takes every window with it: one notice, then the
// process ends as when the user closes the last window. Should that hook return (a
// test harness), the windows of that connection are marked closed and the thread that
// met the loss parks for good without touching the dead connection again (Xlib would
// exit if this handler returned).
int onConnectionLost(Display* d) {
    flushStdout();
    std::fputs("pixjit: lost the connection to the X server; the window is gone\n", stderr);
    std::fflush(stderr);
    lastWindowGone();
    for (int i = 0; i < slotCount; ++i) {
        WindowRecord* w = windowRecords[i];
        if (w && w->instance == d) {
            setState(links[i], LinkState::closed);
            w->alive = 0;
        }
    }
    for (;;) pause();
}

enum class After { keepOpen, close };

// What one event does to the window. The user closes it with the close box
// (WM_DELETE_WINDOW), with Escape, or by destroying it from outside. Other keys, the
// buttons and the pointer go to the record's Input.
After onEvent(Painter& p, WindowRecord* w, XEvent& e) {
    switch (e.type) {
    case Expose:
        if (e.xexpose.count == 0) paint(p, w);
        break;
    case KeyPress:
    case KeyRelease: {
        KeySym sym = x11.XLookupKeysym(&e.xkey, 0);
        if (e.type == KeyPress && sym == XK_Escape) return After::close;
        noteKey(w, sym, e.type == KeyPress);
        break;
    }
    case FocusOut: noteAllKeysUp(w); break;
    case MotionNotify: notePointer(w, e.xmotion.x, e.xmotion.y, true); break;
    case EnterNotify: notePointer(w, e.xcrossing.x, e.xcrossing.y, true); break;
    case LeaveNotify: notePointer(w, e.xcrossing.x, e.xcrossing.y, false); break;
    case ButtonPress:
    case ButtonRelease:
        notePointer(w, e.xbutton.x, e.xbutton.y, true);
        noteButton(w, e.xbutton.button, e.type == ButtonPress);
        break;
    case ClientMessage:
        if (static_cast<Atom>(e.xclient.data.l[0]) == p.wmDelete) return After::close;
        break;
    case DestroyNotify: return After::close;
    }
    return After::keepOpen;
}

// A repaint ticket from the main thread: paint, then report the ticket done.
void serveRepaint(Painter& p, WindowRecord* w, Link& link) {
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

// Serves one window until the user closes it or the connection breaks: waits on the X
// connection and on the wake pipe, hands every event to onEvent and every repaint
// ticket to serveRepaint.
void windowThread(WindowRecord* w) {
    Link& link = links[w->slot];
    Painter p;
    p.d = static_cast<Display*>(w->instance);
    p.scale = w->scale;
    if (!createWindow(p, w)) {
        setState(link, LinkState::failed);
        return; // the record stays alive with its pixels; repaints skip it
    }
    x11.XkbSetDetectableAutoRepeat(p.d, True, nullptr); // a held key sends no releases
    w->window = reinterpret_cast<void*>(p.win);
    windowHandles[w->slot] = p.win;
    countOnScreen(+1);
    setState(link, LinkState::shown);
    paint(p, w);

    bool open = true;
    while (open) {
        while (open && x11.XPending(p.d)) {
            XEvent e;
            x11.XNextEvent(p.d, &e);
            open = onEvent(p, w, e) == After::keepOpen;
        }
        if (!open) break;
        pollfd fds[2] = {{ConnectionNumber(p.d), POLLIN, 0}, {link.wakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue; // EINTR
        if (fds[0].revents & (POLLERR | POLLHUP)) break;
        if (fds[1].revents & POLLIN) serveRepaint(p, w, link);
    }

    // Repaint requests stop first; alive drops only once the connection is gone, so
    // whoever sees alive == 0 knows this thread no longer talks to the server.
    setState(link, LinkState::closed);
    if (p.direct) p.img->data = nullptr; // the pixel buffer outlives the window
    XDestroyImage(p.img);
    x11.XFreeGC(p.d, p.gc);
    x11.XDestroyWindow(p.d, p.win);
    x11.XCloseDisplay(p.d);
    w->alive = 0;
    countOnScreen(-1);
}

// True when DISPLAY names a display of this machine ("", "unix" or no host before the
// colon) whose socket file is there: a server listens, or did until a moment ago.
bool localSocketThere(const char* name) {
    const char* colon = std::strrchr(name, ':');
    if (!colon) return false;
    size_t host = static_cast<size_t>(colon - name);
    if (host != 0 && !(host == 4 && std::strncmp(name, "unix", 4) == 0)) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", std::atoi(colon + 1));
    return access(path, F_OK) == 0;
}

// An X server resets when its last client leaves (Xvfb and Xorg do by default), and
// a connection made meanwhile is dropped before or during the handshake: Xlib then
// leaves ECONNRESET, EPIPE or EAGAIN in errno, or ENOENT from the authority file it
// read. This happens whenever another client was alone a moment ago: the previous
// version of a --watch rerun, or a script that looks for the window. A refused or
// unknown display is final at once.
bool mayBeResetting(int err, const char* name) {
    if (err == ECONNRESET || err == EPIPE || err == EAGAIN) return true;
    return err == ENOENT && localSocketThere(name);
}

// The display named by DISPLAY, or null without one; libX11 is loaded only here. A
// connection dropped as by a resetting server is tried again for a while. Only the
// first try may speak on stderr: a server that refuses us (no authorization, which
// Xlib also reports as EAGAIN) says why once, not once per try.
Display* connectDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    requireX11();
    static std::once_flag once;
    std::call_once(once, [] {
        x11.XInitThreads();
        x11.XSetErrorHandler(onXError);
        x11.XSetIOErrorHandler(onConnectionLost);
    });
    errno = 0;
    Display* d = x11.XOpenDisplay(nullptr);
    if (d || !mayBeResetting(errno, name)) return d;
    std::fflush(stderr);
    int savedErr = dup(2);
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedErr >= 0 && devNull >= 0) dup2(devNull, 2);
    if (devNull >= 0) close(devNull);
    auto deadline = std::chrono::steady_clock::now() + connectPatience;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        errno = 0;
        d = x11.XOpenDisplay(nullptr);
    } while (!d && mayBeResetting(errno, name) && std::chrono::steady_clock::now() < deadline);
    if (savedErr >= 0) {
        dup2(savedErr, 2);
        close(savedErr);
    }
    return d;
}

// The default end of the process once no window is left on screen.
void endProcess() {
    flushStdout();
    std::fflush(stderr);
    _exit(0);
}

} // namespace

WindowGoneHook windowGoneHook = endProcess;

void lastWindowGone() {
    if (windowGoneHook) windowGoneHook();
}

// Before: slot table with k used slots. After: slot k claimed, its record filled, the
// window thread started (or a headless record when no display is reachable).
WindowRecord* openWindow(int32_t width, int32_t height, const char* title, int32_t scale) {
    if (width <= 0 || height <= 0 || scale <= 0 || scale > maxScale) return nullptr;
    uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (bytes > maxPixelBytes || bytes > SIZE_MAX) return nullptr;
    // X11 windows are at most 32767 pixels wide and high: a window too big to enlarge is
    // shown at its own size.
    if (uint64_t(width) * scale > 32767 || uint64_t(height) * scale > 32767) scale = 1;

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
    if (title) { // a long title is cut before a whole UTF-8 character, not inside one
        size_t n = std::strlen(title);
        if (n >= sizeof w->title) {
            n = sizeof w->title - 1;
            while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xc0) == 0x80) --n;
        }
        std::memcpy(w->title, title, n);
    }
    w->alive = 1;
    w->width = width;
    w->height = height;
    w->pixels = pixels;
    w->lastRepaint = pixClock();
    w->scale = scale;

    Link& link = links[slot];
    Display* d = connectDisplay();
    int fds[2];
    if (d && pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        x11.XCloseDisplay(d);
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
    if (settings.framesDir) writeFrame(w);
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

void waitWhileOnScreen() {
    std::unique_lock lk(screenMutex);
    screenChanged.wait(lk, [] { return windowsOnScreen == 0; });
}

} // namespace runtime
