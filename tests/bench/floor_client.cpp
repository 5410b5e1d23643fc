// floor-client MODE: the least an X client showing this clock can cost, for
// scripts/measure to set beside the saver. It opens a window the size of the
// screen on $DISPLAY and, ten times a second until killed:
//   wake  draws one point: the cost of waking, sending and the server's own
//         wake-up, with nothing drawn;
//   hand  draws a second hand's pixels as points, the previous position in
//         black and the new one in red: what any client must send for a
//         moving hand at this screen size, with no back buffer, no copy of
//         the window and no comparison;
//   first draws the dial's 3 o'clock pixel red at once and then waits: the
//         least a first frame can take, the server painting the new
//         window's black background included (for first-frame-probe).
// The hand is a plain integer walk from the centre to the dial's radius (the
// layout's: the smaller half of the screen less 10), one pixel per step of
// the longer axis, as many pixels as the clock's one-pixel line has.
#include <X11/Xlib.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace {

// The pixels of the line from (x0, y0) to (x1, y1).
void Walk(int x0, int y0, int x1, int y1, std::vector<XPoint>* points) {
    points->clear();
    int dx = abs(x1 - x0), dy = abs(y1 - y0);
    int steps = dx > dy ? dx : dy;
    for (int i = 0; i <= steps; ++i) {
        long x = x0 + (steps ? (static_cast<long>(x1 - x0) * i * 2 + steps) / (2 * steps) : 0);
        long y = y0 + (steps ? (static_cast<long>(y1 - y0) * i * 2 + steps) / (2 * steps) : 0);
        points->push_back(XPoint{static_cast<short>(x), static_cast<short>(y)});
    }
}

// The hand's tip at tenth `tenth` of the minute.
void Tip(int cx, int cy, int radius, int tenth, int* x, int* y) {
    double angle = (tenth % 600) * 2 * M_PI / 600;
    *x = cx + static_cast<int>(lround(radius * sin(angle)));
    *y = cy - static_cast<int>(lround(radius * cos(angle)));
}

}  // namespace

int main(int argc, char** argv) {
    bool hand = argc == 2 && strcmp(argv[1], "hand") == 0;
    bool first = argc == 2 && strcmp(argv[1], "first") == 0;
    if (argc != 2 || (!hand && !first && strcmp(argv[1], "wake") != 0)) {
        fprintf(stderr, "usage: floor-client wake|hand|first\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "floor-client: no display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    // Over the whole screen, as the saver's window: override-redirect, black.
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = 0;
    attributes.override_redirect = True;
    Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWOverrideRedirect, &attributes);
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    int cx = width / 2, cy = height / 2, radius = (cx < cy ? cx : cy) - 10;
    if (first) {
        XSetForeground(display, gc, 0xFF0000);
        XFillRectangle(display, window, gc, cx + radius - 2, cy - 1, 3, 3);
        XFlush(display);
        for (;;) pause();
    }
    XSync(display, False);
    std::vector<XPoint> points;
    for (int tenth = 1;; ++tenth) {
        poll(nullptr, 0, 100);
        if (!hand) {
            XDrawPoint(display, window, gc, 0, 0);
            XFlush(display);
            continue;
        }
        int x = 0, y = 0;
        for (int k = 0; k < 2; ++k) {
            Tip(cx, cy, radius, tenth - 1 + k, &x, &y);
            Walk(cx, cy, x, y, &points);
            XSetForeground(display, gc, k == 0 ? 0x000000 : 0xFF0000);
            XDrawPoints(display, window, gc, points.data(), static_cast<int>(points.size()),
                        CoordModeOrigin);
        }
        XFlush(display);
    }
}
