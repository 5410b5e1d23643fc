// first-frame-probe W H PROGRAM [ARGS...]: runs PROGRAM on $DISPLAY and
// prints the milliseconds from its exec to the first moment the screen shows
// red on the clock's dial at 3 o'clock (the layout rule: centre at half the
// screen, radius the smaller half less 10), then ends the program with
// SIGTERM. Exit code 1 where no red appeared within 10 s.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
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
    XImage* image = XGetImage(display, DefaultRootWindow(display), x - 1, y - 1, 3, 3, AllPlanes,
                              ZPixmap);
    if (!image) return false;
    bool red = false;
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) red = red || (XGetPixel(image, dx, dy) & 0xFFFFFF) == 0xFF0000;
    XDestroyImage(image);
    return red;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: first-frame-probe W H PROGRAM [ARGS...]\n");
        return 2;
    }
    int width = atoi(argv[1]), height = atoi(argv[2]);
    int cx = width / 2, cy = height / 2, radius = (cx < cy ? cx : cy) - 10;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    if (DialIsRed(display, cx + radius - 1, cy)) {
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
    while (NowMs() - start < 10000) {
        if (DialIsRed(display, cx + radius - 1, cy)) {
            printf("%.1f\n", NowMs() - start);
            code = 0;
            break;
        }
        // A short pause, so that the probe does not keep the server busy.
        struct timespec pause = {0, 250000};
        nanosleep(&pause, nullptr);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return code;
}
