// The X11 backend's connection: opening it on first use, the error handlers
// that keep Xlib from ending the process, the primary output, the clock, the
// wait for events, and the self-pipe that turns the ending signals (SIGTERM,
// SIGINT, SIGHUP) into an orderly end of the run with exit code 0, cut short
// where the server does not answer.
#include "x11/x11_internal.h"
#include "x11/x11_socket.h"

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

#include <vector>

#ifdef REDCLOCK_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif

namespace x11 {

Backend g_backend;

}  // namespace x11

namespace {

// This file's parts of the record, by shorter names.
x11::Connection& g_connection = x11::g_backend.connection;
x11::Trap& g_trap = x11::g_backend.trap;
x11::Reports& g_reports = x11::g_backend.reports;
x11::PointerQuery& g_pointerQuery = x11::g_backend.pointerQuery;

// A query's answer serves the messages made within this many milliseconds
// of it (a timer's message and the paint it causes): the pointer can't be
// told more exactly than the platform's own input lag anyway, and each
// query is a round trip that wakes the server and us.
const uint64_t kPointerReuseMs = 5;

// A wait that may not block, within this many microseconds of the last read
// of the connection, leaves the socket alone: what arrived since is taken at
// the next look, a millisecond later at most or when the loop waits, exactly
// as if it had arrived just after that read. A look costs a system call, and
// a frame has three of them in quick succession (after the timer's wait,
// after the timer message, after the paint's flush).
const uint64_t kLookAgainUs = 1000;

int OnXError(Display* display, XErrorEvent* event) {
    if (g_trap.depth > 0) {
        if (g_trap.error == 0) g_trap.error = event->error_code;
        return 0;
    }
    if (x11::IsFrameError(*event)) return 0;
    char key[40];
    snprintf(key, sizeof key, "error %d/%d", event->error_code, event->request_code);
    char name[128];
    XGetErrorText(display, event->error_code, name, sizeof name);
    char text[200];
    snprintf(text, sizeof text, "%s (request %d.%d)", name, event->request_code, event->minor_code);
    x11::ReportOnce(key, text);
    return 0;
}

// Xlib calls this first when the connection breaks; returning hands over to
// the exit handler below. Where the server's end is still open, the break
// was xcb's, out of memory for a reply or an event, and the run ends as any
// other that runs out of memory (a line and exit code 1), not as one whose
// display went away.
int OnIOError(Display* display) {
    if (x11::PeerEndOpen(ConnectionNumber(display))) layer::OutOfMemory();
    g_connection.lost = true;
    x11::ReportOnce("io", "connection to the display lost");
    return 0;
}

// Xlib's own exit handler would end the process with 1. Returning instead
// leaves the display marked dead: later Xlib calls on it do nothing, and the
// run ends through the layer's cleanup (WaitEvents calls RequestEnd).
void OnIOErrorExit(Display*, void*) { g_connection.lost = true; }

#ifdef REDCLOCK_HAVE_XRANDR
int Degrees(Rotation rotation) {
    if (rotation & RR_Rotate_90) return 90;
    if (rotation & RR_Rotate_180) return 180;
    if (rotation & RR_Rotate_270) return 270;
    return 0;
}

// Every output as RandR reports it, with its CRTC's rectangle. Servers before
// RandR 1.3 name no primary output, and where none is named the list is left
// empty: the choice would be the root window whatever it held.
void ReadOutputs(Display* display, Window root, std::vector<x11::OutputCrtc>* outputs) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
        !XRRQueryVersion(display, &major, &minor) || major * 100 + minor < 103)
        return;
    x11::BeginTrap();
    RROutput primary = XRRGetOutputPrimary(display, root);
    XRRScreenResources* resources = primary ? XRRGetScreenResourcesCurrent(display, root) : nullptr;
    for (int i = 0; resources && i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (!info) continue;
        x11::OutputCrtc output = {resources->outputs[i] == primary, false, 0, 0, 0, 0, 0};
        XRRCrtcInfo* crtc = info->crtc ? XRRGetCrtcInfo(display, resources, info->crtc) : nullptr;
        if (crtc) {
            output.hasCrtc = true;
            output.x = crtc->x;
            output.y = crtc->y;
            output.width = static_cast<int>(crtc->width);
            output.height = static_cast<int>(crtc->height);
            output.rotation = Degrees(crtc->rotation);
            XRRFreeCrtcInfo(crtc);
        }
        XRRFreeOutputInfo(info);
        outputs->push_back(output);
    }
    if (resources) XRRFreeScreenResources(resources);
    // Every request in the bracket has a reply.
    x11::EndTrapAnswered();
}
#endif

void FindPrimaryOutput() {
    Display* display = g_connection.display;
    std::vector<x11::OutputCrtc> outputs;
#ifdef REDCLOCK_HAVE_XRANDR
    ReadOutputs(display, g_connection.root, &outputs);
#endif
    g_connection.primary = x11::PrimaryArea(outputs.data(), static_cast<int>(outputs.size()),
                                            DisplayWidth(display, g_connection.screen),
                                            DisplayHeight(display, g_connection.screen));
}

void CloseAtExit() {
    if (!x11::Conn()) return;
    x11::ReleaseAllWindows();
    XCloseDisplay(g_connection.display);
    g_connection.display = nullptr;
}

// A signal or a lost connection ends the run through the layer: RequestEnd
// posts WM_DESTROY, whose cleanup posts the quit message.
bool HandleEnds() {
    bool signalled = endsig::Take();
    bool end = signalled;
    if (g_connection.lost && !g_connection.lostHandled) {
        g_connection.lostHandled = true;
        end = true;
    }
    if (x11::HostRestartDue(signalled)) end = true;
    if (end) layer::RequestEnd();
    return end;
}

uint64_t NowUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// The socket has just been read (by a poll's wake, or by the flush).
void NoteRead() { g_connection.readAtUs = NowUs(); }

bool ReadJustNow() { return NowUs() - g_connection.readAtUs < kLookAgainUs; }

// What Xlib has queued already; nothing is read.
bool DispatchQueued() {
    int handled = 0;
    while (x11::Conn() && XEventsQueued(g_connection.display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(g_connection.display, &event);
        x11::DispatchEvent(event);
        ++handled;
    }
    return handled > 0;
}

}  // namespace

namespace x11 {

Display* Conn() { return g_connection.lost ? nullptr : g_connection.display; }

// XFlush writes the buffer, and xcb may read the socket while it writes; the
// flush then moves what was read into Xlib's queue. Until the next request,
// the socket and that queue hold every event between them.
void Flush() {
    Display* display = Conn();
    if (!display) return;
    XFlush(display);
    g_connection.flushedAt = NextRequest(display);
    NoteRead();
}

int ScreenNumber() { return g_connection.screen; }
Window Root() { return g_connection.root; }

void PrimaryOrigin(int* x, int* y) {
    *x = g_connection.primary.x;
    *y = g_connection.primary.y;
}

void BeginTrap() {
    if (g_trap.depth++ == 0) g_trap.error = 0;
}

int EndTrap() {
    if (Conn()) XSync(g_connection.display, False);
    return EndTrapAnswered();
}

int EndTrapAnswered() {
    int error = g_trap.error;
    if (--g_trap.depth == 0) g_trap.error = 0;
    if (g_connection.lost && error == 0) error = -1;
    return error;
}

void ReportOnce(const char* key, const char* text) {
    for (int i = 0; i < g_reports.count; ++i)
        if (strcmp(g_reports.keys[i], key) == 0) return;
    if (g_reports.count < kReportKeys) {
        snprintf(g_reports.keys[g_reports.count], sizeof g_reports.keys[0], "%s", key);
        ++g_reports.count;
    }
    fprintf(stderr, "X11: %s\n", text);
}

void ForgetPointerQuery() { g_pointerQuery.valid = false; }

}  // namespace x11

namespace backend::x11b {

bool Open() {
    if (g_connection.openTried) return x11::Conn() != nullptr;
    g_connection.openTried = true;
    endsig::Install();
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnIOError);
    g_connection.display = XOpenDisplay(nullptr);
    if (!g_connection.display) {
        char text[300];
        const char* name = XDisplayName(nullptr);
        snprintf(text, sizeof text, "cannot open display \"%s\"", name ? name : "");
        x11::ReportOnce("open", text);
        return false;
    }
    XSetIOErrorExitHandler(g_connection.display, OnIOErrorExit, nullptr);
    g_connection.screen = DefaultScreen(g_connection.display);
    g_connection.root = RootWindow(g_connection.display, g_connection.screen);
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
    *width = g_connection.primary.width;
    *height = g_connection.primary.height;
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
    uint64_t now = NowMs();
    if (x11::TrackedPointer(&rootX, &rootY, &sameScreen)) {
        if (!sameScreen) return false;
    } else if (g_pointerQuery.valid && now - g_pointerQuery.at <= kPointerReuseMs) {
        if (!g_pointerQuery.sameScreen) return false;
        rootX = g_pointerQuery.x;
        rootY = g_pointerQuery.y;
    } else {
        // False: the pointer is on another screen of this display.
        sameScreen = XQueryPointer(display, g_connection.root, &root, &child, &rootX, &rootY, &winX,
                                   &winY, &mask) != False;
        if (!x11::Conn()) return false;
        g_pointerQuery = x11::PointerQuery{true, now, rootX, rootY, sameScreen};
        if (!sameScreen) return false;
    }
    if (!x11::Conn()) return false;
    point->x = rootX - g_connection.primary.x;
    point->y = rootY - g_connection.primary.y;
    return true;
}

uint64_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

bool WaitEvents(int64_t timeoutMs) {
    if (HandleEnds()) return true;
    x11::RetryGrabs();
    Display* display = x11::Conn();
    // Requests still buffered go out before any wait (what we wait for may
    // follow from them), and the flush moves into Xlib's queue whatever came
    // in meanwhile: after it, the socket shows every event not queued yet.
    if (display && NextRequest(display) != g_connection.flushedAt) x11::Flush();
    if (display && DispatchQueued()) return true;
    if (HandleEnds()) return true;
    display = x11::Conn();
    // Without a connection only a signal could end an endless wait, and with
    // no window left there is nothing for it to end.
    if (!display && timeoutMs < 0) return false;
    if (timeoutMs == 0 && display && ReadJustNow()) return true;

    struct pollfd fds[2];
    int count = 0;
    if (endsig::Fd() >= 0) fds[count++] = {endsig::Fd(), POLLIN, 0};
    if (display) fds[count++] = {ConnectionNumber(display), POLLIN, 0};
    // A grab still to take is tried again when its time comes, even in a
    // wait that would otherwise have no end.
    int64_t grabRetry = x11::UntilGrabRetry();
    if (grabRetry >= 0 && (timeoutMs < 0 || grabRetry < timeoutMs)) timeoutMs = grabRetry;
    int wait = timeoutMs < 0 ? -1 : (timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs));
    wait = x11::HostWaitLimit(wait);
    int ready = poll(fds, static_cast<nfds_t>(count), wait);
    if (ready > 0 && endsig::Fd() >= 0 && (fds[0].revents & POLLIN)) endsig::DrainPipe();
    if (ready > 0 && display && x11::Conn()) {
        // Reads what arrived; a closed connection shows up here as an I/O error.
        if (XEventsQueued(display, QueuedAfterReading) > 0) DispatchQueued();
    }
    // A poll cut short by a signal has not looked at the socket.
    if (ready >= 0 && display && x11::Conn()) NoteRead();
    HandleEnds();
    return true;
}

}  // namespace backend::x11b
