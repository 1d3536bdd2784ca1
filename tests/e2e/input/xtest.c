/* xtest.c - synthetic keyboard and pointer input through the XTEST extension, for the
   input tests under Xvfb.

   Usage: xtest TITLE STEP...
   Waits (at most 30 s) for a viewable top-level window named TITLE and for the program
   to show its first state, then performs the steps in order. The program counts the
   states it has seen in the red level of its pixel (0, 0); after each step xtest waits
   (at most 30 s) until that count has grown by one, so that a slow machine cannot
   make the program miss a state. A step that changes no state is written after
   "quiet" and followed by a short pause instead.
     move X Y       pointer to client pixel (X, Y) of that window (and the focus to it)
     down B, up B   mouse button B (1 left, 2 middle, 3 right)
     press K, release K   the key with keysym name K ("a", "Left", "Return", ...)
     sleep MS       a pause (a quiet step)
   Exits 1 when the window does not appear, a step cannot be done or its state does not
   show. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int ignoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* The red level of the window's pixel (0, 0): the number of states the program saw. */
static int statesShown(Display* d, Window w) {
    XImage* img = XGetImage(d, w, 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (!img) return -1;
    unsigned long p = XGetPixel(img, 0, 0), mask = img->red_mask;
    XDestroyImage(img);
    if (!mask) return -1;
    while (!(mask & 1)) mask >>= 1, p >>= 1;
    return (int)(p & mask);
}

/* Waits until the program has seen at least `want` states; false after 30 s. */
static int waitStates(Display* d, Window w, int want) {
    for (double end = now() + 30; now() < end; usleep(5000))
        if (statesShown(d, w) >= want) return 1;
    return 0;
}

static Window findWindow(Display* d, Window w, const char* title) {
    char* name = NULL;
    if (XFetchName(d, w, &name) && name) {
        int same = strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes a;
        if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *kids = NULL;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; i++) found = findWindow(d, kids[i], title);
        if (kids) XFree(kids);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xtest: no display\n");
        return 1;
    }
    int ev, er, major, minor;
    if (!XTestQueryExtension(d, &ev, &er, &major, &minor)) {
        fprintf(stderr, "xtest: the server has no XTEST\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    Window win = 0;
    for (int i = 0; i < 600 && !win; i++) {
        win = findWindow(d, DefaultRootWindow(d), argv[1]);
        if (!win) usleep(50000);
    }
    if (!win) {
        fprintf(stderr, "xtest: no window named %s\n", argv[1]);
        return 1;
    }
    int states = 1;
    if (!waitStates(d, win, states)) {
        fprintf(stderr, "xtest: the first state never showed\n");
        return 1;
    }
    for (int i = 2; i < argc; i++) {
        int quiet = strcmp(argv[i], "quiet") == 0;
        if (quiet) i++;
        if (i >= argc) break;
        const char* op = argv[i];
        const char* a = i + 1 < argc ? argv[i + 1] : "";
        if (strcmp(op, "move") == 0 && i + 2 < argc) {
            int x = atoi(argv[i + 1]), y = atoi(argv[i + 2]), rx, ry;
            Window child;
            XTranslateCoordinates(d, win, DefaultRootWindow(d), x, y, &rx, &ry, &child);
            XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
            XSetInputFocus(d, win, RevertToParent, CurrentTime);
            i += 2;
        } else if ((strcmp(op, "down") == 0 || strcmp(op, "up") == 0) && *a) {
            XTestFakeButtonEvent(d, (unsigned)atoi(a), op[0] == 'd', CurrentTime);
            i++;
        } else if ((strcmp(op, "press") == 0 || strcmp(op, "release") == 0) && *a) {
            KeySym sym = XStringToKeysym(a);
            KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
            if (!code) {
                fprintf(stderr, "xtest: no key %s\n", a);
                return 1;
            }
            XTestFakeKeyEvent(d, code, op[0] == 'p', CurrentTime);
            i++;
        } else if (strcmp(op, "sleep") == 0 && *a) {
            usleep((useconds_t)atoi(a) * 1000);
            quiet = 1;
            i++;
        } else {
            fprintf(stderr, "xtest: bad step %s\n", op);
            return 1;
        }
        XSync(d, False);
        if (quiet) {
            usleep(100000);
        } else if (!waitStates(d, win, ++states)) {
            fprintf(stderr, "xtest: state %d never showed (after %s)\n", states, op);
            return 1;
        }
    }
    XCloseDisplay(d);
    return 0;
}
