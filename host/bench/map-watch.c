// Prints one line for every top-level window mapped on the display:
// "<ms since the epoch> <width>x<height> <window id>", so a benchmark can
// tell when an app it started put its window on screen. Ends on SIGTERM.
#include <X11/Xlib.h>
#include <stdio.h>
#include <time.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "map-watch: cannot open the display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    XWindowAttributes attributes;
    int width = 0, height = 0;
    if (XGetWindowAttributes(display, event.xmap.window, &attributes)) {
      width = attributes.width;
      height = attributes.height;
    }
    printf("%lld %dx%d 0x%lx\n", (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000, width, height,
           event.xmap.window);
    fflush(stdout);
  }
}
