// The X11 backend's connection: opening it on first use, the error handlers
// that keep Xlib from ending the process, the primary output, the clock, the
// wait for events, and the self-pipe that turns the ending signals (SIGTERM,
// SIGINT, SIGHUP) into an orderly end of the run with exit code 0, cut short
// where the server does not answer.
#include "x11/x11_internal.h"

#include "layer_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#ifdef REDCLOCK_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif

namespace {

Display* g_display = nullptr;  // stays set after a loss, but is never used again
bool g_openTried = false;
bool g_lost = false;         // the connection broke (server gone)
bool g_lostHandled = false;  // RequestEnd already called for the loss
int g_screen = 0;
Window g_root = 0;
int g_originX = 0, g_originY = 0;
int g_screenWidth = 0, g_screenHeight = 0;

int g_trapDepth = 0;
int g_trapError = 0;

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signalled = 0;

// The signals that ask the run to end: the launcher's or the session's
// SIGTERM, SIGINT from a terminal, and SIGHUP when the terminal that started
// the saver closes. Each ends the run as the others do, with exit code 0.
const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// How long the orderly end may take once an ending signal came. Xlib waits
// for the reply of a round trip whatever a signal handler does (it polls
// again after EINTR), so a stopped or hung server would keep the run from
// ever ending; past this the process ends at once with the same exit code,
// and the server drops the grabs and the cursor with the connection.
const long kOrderlyEndMs = 500;
timer_t g_endTimer;
bool g_endTimerMade = false;
volatile sig_atomic_t g_endTimerArmed = 0;

const int kReportKeys = 32;
char g_reported[kReportKeys][40];
int g_reportedCount = 0;

void OnOrderlyEndOverdue(int) { _exit(0); }

// Only async-signal-safe calls here: the flag, one byte into the pipe, which
// wakes the poll in WaitEvents, and the deadline of the orderly end (set by
// the first signal only, so that more signals never push it back).
void OnSignal(int) {
    int saved = errno;
    g_signalled = 1;
    if (g_pipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(g_pipe[1], &byte, 1);
        (void)ignored;
    }
    if (g_endTimerMade && !g_endTimerArmed) {
        g_endTimerArmed = 1;
        struct itimerspec deadline;
        memset(&deadline, 0, sizeof deadline);
        deadline.it_value.tv_sec = kOrderlyEndMs / 1000;
        deadline.it_value.tv_nsec = (kOrderlyEndMs % 1000) * 1000000L;
        timer_settime(g_endTimer, 0, &deadline, nullptr);
    }
    errno = saved;
}

void InstallSignals() {
    if (pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnOrderlyEndOverdue;
    sigaction(SIGALRM, &action, nullptr);
    struct sigevent expiry;
    memset(&expiry, 0, sizeof expiry);
    expiry.sigev_notify = SIGEV_SIGNAL;
    expiry.sigev_signo = SIGALRM;
    g_endTimerMade = timer_create(CLOCK_MONOTONIC, &expiry, &g_endTimer) == 0;
    for (int number : kEndingSignals) x11::CatchEndSignal(number);
    // A write to a server that went away must come back as an error for
    // Xlib's I/O handler, not kill the process with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
}

int OnXError(Display* display, XErrorEvent* event) {
    if (g_trapDepth > 0) {
        if (g_trapError == 0) g_trapError = event->error_code;
        return 0;
    }
    if (x11::IsFrameError(*event)) return 0;
    char key[40];
    snprintf(key, sizeof key, "error %d/%d", event->error_code, event->request_code);
    char name[128];
    XGetErrorText(display, event->error_code, name, sizeof name);
    char text[200];
    snprintf(text, sizeof text, "%s (request %d.%d)", name, event->request_code,
             event->minor_code);
    x11::ReportOnce(key, text);
    return 0;
}

// Xlib calls this first when the connection breaks; returning hands over to
// the exit handler below.
int OnIOError(Display*) {
    g_lost = true;
    x11::ReportOnce("io", "connection to the display lost");
    return 0;
}

// Xlib's own exit handler would end the process with 1. Returning instead
// leaves the display marked dead: later Xlib calls on it do nothing, and the
// run ends through the layer's cleanup (WaitEvents calls RequestEnd).
void OnIOErrorExit(Display*, void*) { g_lost = true; }

void FindPrimaryOutput() {
    g_originX = g_originY = 0;
    g_screenWidth = DisplayWidth(g_display, g_screen);
    g_screenHeight = DisplayHeight(g_display, g_screen);
#ifdef REDCLOCK_HAVE_XRANDR
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(g_display, &eventBase, &errorBase) ||
        !XRRQueryVersion(g_display, &major, &minor) || major * 100 + minor < 103)
        return;
    x11::BeginTrap();
    RROutput primary = XRRGetOutputPrimary(g_display, g_root);
    XRRScreenResources* resources =
        primary ? XRRGetScreenResourcesCurrent(g_display, g_root) : nullptr;
    XRROutputInfo* output = resources ? XRRGetOutputInfo(g_display, resources, primary) : nullptr;
    XRRCrtcInfo* crtc =
        output && output->crtc ? XRRGetCrtcInfo(g_display, resources, output->crtc) : nullptr;
    // The CRTC's width and height are already those of the rotated output.
    if (crtc && crtc->width > 0 && crtc->height > 0) {
        g_originX = crtc->x;
        g_originY = crtc->y;
        g_screenWidth = static_cast<int>(crtc->width);
        g_screenHeight = static_cast<int>(crtc->height);
    }
    if (crtc) XRRFreeCrtcInfo(crtc);
    if (output) XRRFreeOutputInfo(output);
    if (resources) XRRFreeScreenResources(resources);
    x11::EndTrap();
#endif
}

void CloseAtExit() {
    if (!x11::Conn()) return;
    x11::ReleaseAllWindows();
    XCloseDisplay(g_display);
    g_display = nullptr;
}

// A signal or a lost connection ends the run through the layer: RequestEnd
// posts WM_DESTROY, whose cleanup posts the quit message.
bool HandleEnds() {
    bool signalled = x11::TakeSignal();
    bool end = signalled;
    if (g_lost && !g_lostHandled) {
        g_lostHandled = true;
        end = true;
    }
    if (x11::HostRestartDue(signalled)) end = true;
    if (end) layer::RequestEnd();
    return end;
}

bool DispatchQueued() {
    int handled = 0;
    while (x11::Conn() && XPending(g_display) > 0) {
        XEvent event;
        XNextEvent(g_display, &event);
        x11::DispatchEvent(event);
        ++handled;
    }
    return handled > 0;
}

}  // namespace

namespace x11 {

Display* Conn() { return g_lost ? nullptr : g_display; }
int ScreenNumber() { return g_screen; }
Window Root() { return g_root; }

void PrimaryOrigin(int* x, int* y) {
    *x = g_originX;
    *y = g_originY;
}

void BeginTrap() {
    if (g_trapDepth++ == 0) g_trapError = 0;
}

int EndTrap() {
    if (Conn()) XSync(g_display, False);
    int error = g_trapError;
    if (--g_trapDepth == 0) g_trapError = 0;
    if (g_lost && error == 0) error = -1;
    return error;
}

void ReportOnce(const char* key, const char* text) {
    for (int i = 0; i < g_reportedCount; ++i)
        if (strcmp(g_reported[i], key) == 0) return;
    if (g_reportedCount < kReportKeys) {
        snprintf(g_reported[g_reportedCount], sizeof g_reported[0], "%s", key);
        ++g_reportedCount;
    }
    fprintf(stderr, "X11: %s\n", text);
}

int SignalFd() { return g_pipe[0]; }

// No SA_RESTART: a wait of our own comes back at once with EINTR.
void CatchEndSignal(int signal) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

bool TakeSignal() {
    bool any = g_signalled != 0;
    g_signalled = 0;
    char buffer[64];
    while (g_pipe[0] >= 0 && read(g_pipe[0], buffer, sizeof buffer) > 0) any = true;
    return any;
}

}  // namespace x11

namespace backend {

bool Open() {
    if (g_openTried) return x11::Conn() != nullptr;
    g_openTried = true;
    InstallSignals();
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnIOError);
    g_display = XOpenDisplay(nullptr);
    if (!g_display) {
        char text[300];
        const char* name = XDisplayName(nullptr);
        snprintf(text, sizeof text, "cannot open display \"%s\"", name ? name : "");
        x11::ReportOnce("open", text);
        return false;
    }
    XSetIOErrorExitHandler(g_display, OnIOErrorExit, nullptr);
    g_screen = DefaultScreen(g_display);
    g_root = RootWindow(g_display, g_screen);
    FindPrimaryOutput();
    atexit(CloseAtExit);
    return true;
}

void ScreenSize(int* width, int* height) {
    Open();
    if (x11::Hosted()) {
        x11::HostSize(width, height);
        return;
    }
    *width = g_screenWidth;
    *height = g_screenHeight;
}

bool CursorPos(POINT* point) {
    if (!Open()) return false;
    Display* display = x11::Conn();
    if (!display) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    bool sameScreen = true;
    // Asked only where the events do not tell it: a round trip is a wake-up
    // of the server and of the saver.
    if (x11::TrackedPointer(&rootX, &rootY, &sameScreen)) {
        if (!sameScreen) return false;
    } else if (!XQueryPointer(display, g_root, &root, &child, &rootX, &rootY, &winX, &winY,
                              &mask)) {
        // False: the pointer is on another screen of this display.
        return false;
    }
    if (!x11::Conn()) return false;
    point->x = rootX - g_originX;
    point->y = rootY - g_originY;
    return true;
}

uint64_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

bool WaitEvents(int64_t timeoutMs) {
    if (HandleEnds()) return true;
    x11::RetryGrabs();
    Display* display = x11::Conn();
    if (display && DispatchQueued()) return true;
    if (HandleEnds()) return true;
    display = x11::Conn();
    // Without a connection only a signal could end an endless wait, and with
    // no window left there is nothing for it to end.
    if (!display && timeoutMs < 0) return false;

    struct pollfd fds[2];
    int count = 0;
    if (x11::SignalFd() >= 0) fds[count++] = {x11::SignalFd(), POLLIN, 0};
    if (display) fds[count++] = {ConnectionNumber(display), POLLIN, 0};
    // A grab still to take is tried again when its time comes, even in a
    // wait that would otherwise have no end.
    int64_t grabRetry = x11::UntilGrabRetry();
    if (grabRetry >= 0 && (timeoutMs < 0 || grabRetry < timeoutMs)) timeoutMs = grabRetry;
    int wait = timeoutMs < 0 ? -1 : (timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs));
    wait = x11::HostWaitLimit(wait);
    int ready = poll(fds, static_cast<nfds_t>(count), wait);
    if (ready > 0 && display && x11::Conn()) {
        // Reads what arrived; a closed connection shows up here as an I/O error.
        if (XEventsQueued(display, QueuedAfterReading) > 0) DispatchQueued();
    }
    HandleEnds();
    return true;
}

}  // namespace backend
