/* xtest.c - synthetic keyboard and pointer input through the XTEST extension, for the
   input tests under Xvfb.

   Usage: xtest TITLE STEP...
   Waits (at most 10 s) for a viewable top-level window named TITLE, gives it the
   keyboard focus, then performs the steps in order, each followed by a pause:
     move X Y       pointer to client pixel (X, Y) of that window
     down B, up B   mouse button B (1 left, 2 middle, 3 right)
     press K, release K   the key with keysym name K ("a", "Left", "Return", ...)
     sleep MS       an extra pause
   Exits 1 when the window does not appear or a step cannot be done. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
  if (!d) { fprintf(stderr, "xtest: no display\n"); return 1; }
  int ev, er, major, minor;
  if (!XTestQueryExtension(d, &ev, &er, &major, &minor)) {
    fprintf(stderr, "xtest: the server has no XTEST\n");
    return 1;
  }
  Window win = 0;
  for (int i = 0; i < 200 && !win; i++) {
    win = findWindow(d, DefaultRootWindow(d), argv[1]);
    if (!win) usleep(50000);
  }
  if (!win) { fprintf(stderr, "xtest: no window named %s\n", argv[1]); return 1; }
  usleep(300000); /* the program's window thread has selected its events */
  int pause = 150000;
  for (int i = 2; i < argc; i++) {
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
      if (!code) { fprintf(stderr, "xtest: no key %s\n", a); return 1; }
      XTestFakeKeyEvent(d, code, op[0] == 'p', CurrentTime);
      i++;
    } else if (strcmp(op, "sleep") == 0 && *a) {
      usleep((useconds_t)atoi(a) * 1000);
      i++;
    } else {
      fprintf(stderr, "xtest: bad step %s\n", op);
      return 1;
    }
    XSync(d, False);
    usleep(pause);
  }
  XCloseDisplay(d);
  return 0;
}
