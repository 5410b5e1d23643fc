// preview-parent: the small window a settings dialog gives a preview, for
// scripts/measure to start `redclock /p ID` in. It maps a plain 200 x 150
// top-level window at the top-left corner of $DISPLAY's screen, prints its
// id in decimal (as /p reads it) on a line of its own once the server has
// mapped it, then sleeps on its events until killed: a host that does
// nothing while its preview runs, so that what the measure counts is the
// saver's.
#include <X11/Xlib.h>
#include <stdio.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "preview-parent: no display\n");
        return 1;
    }
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.override_redirect = True;
    Window window =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapWindow(display, window);
    // The map is done before the id goes out, so that the saver finds the
    // parent viewable.
    XSync(display, False);
    printf("%lu\n", window);
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}
