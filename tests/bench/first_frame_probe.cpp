// first-frame-probe [--limit MS] W H PROGRAM [ARGS...]: runs PROGRAM on
// $DISPLAY and prints the milliseconds from its exec to the first moment the
// screen shows red on the clock's dial at 3 o'clock (the layout rule: centre
// at half the screen, radius the smaller half less 10), then ends the
// program with SIGTERM. Exit code 1 where no red appeared within the limit
// (default 10000 ms) or PROGRAM ended before it, 2 where it could not look
// (no display, no DAMAGE, the dial red before the start).
//
// It does not poll: a Damage object on the root window (which the server
// reports drawing into any window below it to) wakes it, and only then does
// it empty the damage and read the 3 x 3 pixels. So the server the saver
// starts on is asked nothing while nothing is drawn. The red came after the
// damage was last emptied, so no sooner than the event that woke the probe,
// and before the read's reply: the time printed is the middle of those two
// (they lie a wake-up and a round trip apart).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// Red anywhere in the 3 x 3 pixels around the dial's 3 o'clock point.
static bool DialIsRed(Display* display, int x, int y) {
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x - 1, y - 1, 3, 3, AllPlanes, ZPixmap);
    if (!image) return false;
    bool red = false;
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx)
            red = red || (XGetPixel(image, dx, dy) & 0xFFFFFF) == 0xFF0000;
    XDestroyImage(image);
    return red;
}

// Waits up to `deadline` for a damage event; returns its arrival time, or a
// negative number at the deadline or once `child` has ended (then reaped,
// and *ended set). Other events are dropped. The wait wakes every 100 ms to
// see whether the child still runs; that asks the server nothing.
static double NextDamage(Display* display, int damageEvent, double deadline, pid_t child,
                         bool* ended) {
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damageEvent + XDamageNotify) return NowMs();
        }
        double left = deadline - NowMs();
        if (left <= 0) return -1;
        if (waitpid(child, nullptr, WNOHANG) == child) {
            *ended = true;
            return -1;
        }
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, left < 100 ? static_cast<int>(left) + 1 : 100);
    }
}

int main(int argc, char** argv) {
    double limit = 10000;
    if (argc > 2 && strcmp(argv[1], "--limit") == 0) {
        limit = atof(argv[2]);
        argv += 2;
        argc -= 2;
    }
    int width = argc >= 4 ? atoi(argv[1]) : 0, height = argc >= 4 ? atoi(argv[2]) : 0;
    if (width <= 0 || height <= 0 || limit <= 0) {
        fprintf(stderr, "usage: first-frame-probe [--limit MS] W H PROGRAM [ARGS...]\n");
        return 2;
    }
    int cx = width / 2, cy = height / 2, radius = (cx < cy ? cx : cy) - 10;
    int x = cx + radius - 1, y = cy;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        fprintf(stderr, "first-frame-probe: the server has no DAMAGE extension\n");
        return 2;
    }
    // Armed before the exec, so that no drawing can come before it.
    Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
    if (DialIsRed(display, x, y)) {
        fprintf(stderr, "the dial is red before the start\n");
        return 2;
    }
    double start = NowMs();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int code = 1;
    bool ended = false;
    for (;;) {
        double seen = NextDamage(display, damageEvent, start + limit, child, &ended);
        if (seen < 0) break;
        // Emptied before the look, so that drawing after it wakes us again.
        XDamageSubtract(display, damage, None, None);
        if (DialIsRed(display, x, y)) {
            printf("%.1f\n", (seen + NowMs()) / 2 - start);
            code = 0;
            break;
        }
    }
    if (ended) {
        fprintf(stderr, "first-frame-probe: %s ended before the dial was red\n", argv[3]);
    } else {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return code;
}
