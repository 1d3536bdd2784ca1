/* xsend.c - what a user does to a window, as the tests need it, by the window's title:
 *   xsend close TITLE   the close box: a WM_DELETE_WINDOW client message
 *   xsend key TITLE     the Escape key: a KeyPress event sent to the window
 *   xsend find TITLE    prints the window id when such a window is mapped
 * Exit 0 when done, 1 when no mapped window has that title (or no display). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <string.h>

/* Without a window manager the top-level windows are the root's children. */
static Window findMapped(Display* d, const char* title) {
    Window root, parent, *kids = NULL, hit = 0;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !hit; ++i) {
        char* name = NULL;
        XWindowAttributes a;
        if (XFetchName(d, kids[i], &name) && name && strcmp(name, title) == 0 &&
            XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable)
            hit = kids[i];
        if (name) XFree(name);
    }
    if (kids) XFree(kids);
    return hit;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    Window w = findMapped(d, argv[2]);
    if (!w) return 1;
    XEvent e;
    memset(&e, 0, sizeof e);
    if (strcmp(argv[1], "close") == 0) {
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
    } else if (strcmp(argv[1], "key") == 0) {
        e.xkey.type = KeyPress;
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(d, XK_Escape);
        XSendEvent(d, w, True, KeyPressMask, &e);
    } else if (strcmp(argv[1], "find") == 0) {
        printf("0x%lx\n", (unsigned long)w);
    } else {
        return 2;
    }
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
