// The X11 backend's input grabs: the keyboard and pointer grabs of the
// full-screen window, taken after its map and tried again while another
// client holds one, and the pointer as the events report it while the
// pointer grab is ours.
#include "x11/x11_internal.h"

#include <time.h>

namespace {

// This file's parts of the record, by shorter names.
x11::Grabs& g_grabs = x11::g_backend.grabs;
x11::PointerTrack& g_pointer = x11::g_backend.pointer;

const unsigned kPointerGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
// A screen locker retries its grabs for a while: another client (a menu, a
// drag) may hold the keyboard or pointer for a moment after our window maps.
const uint64_t kGrabRetryMs = 1000;
// After that the run goes on, trying again this often until both grabs are
// ours: without the keyboard grab, keys go to whichever window has the focus,
// which may be an application under the saver, and none would end the run.
const uint64_t kGrabTryPeriodMs = 100;

void SleepMs(long ms) {
    struct timespec pause = {0, ms * 1000000L};
    nanosleep(&pause, nullptr);
}

// From the moment the pointer grab is held every movement is reported to
// us: one query then, and the events after it.
void StartPointerTracking(Display* display) {
    Window root = 0, child = 0;
    int winX = 0, winY = 0;
    unsigned int mask = 0;
    g_pointer.serial = NextRequest(display);
    g_pointer.sameScreen = XQueryPointer(display, x11::Root(), &root, &child, &g_pointer.x,
                                         &g_pointer.y, &winX, &winY, &mask) != False;
    g_pointer.tracked = x11::Conn() != nullptr;
}

// One try at each grab not yet held.
void TryGrabs(Display* display, Window id) {
    if (!g_grabs.keyboardHeld)
        g_grabs.keyboardHeld = XGrabKeyboard(display, id, True, GrabModeAsync, GrabModeAsync,
                                             CurrentTime) == GrabSuccess;
    if (!g_grabs.pointerHeld) {
        g_grabs.pointerHeld = XGrabPointer(display, id, True, kPointerGrabMask, GrabModeAsync,
                                           GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
        if (g_grabs.pointerHeld) StartPointerTracking(display);
    }
}

void GrabInput(Display* display, Window id) {
    uint64_t until = backend::NowMs() + kGrabRetryMs;
    g_grabs.keyboardHeld = g_grabs.pointerHeld = false;
    for (;;) {
        TryGrabs(display, id);
        bool held = g_grabs.keyboardHeld && g_grabs.pointerHeld;
        if (held || !x11::Conn() || backend::NowMs() >= until) break;
        SleepMs(20);
    }
    if (!x11::Conn()) return;
    if (!g_grabs.keyboardHeld)
        x11::ReportOnce("grab keyboard", "keyboard grab refused; trying again until it is free");
    if (!g_grabs.pointerHeld)
        x11::ReportOnce("grab pointer", "pointer grab refused; trying again until it is free");
    g_grabs.window = id;
    g_grabs.nextTry = backend::NowMs() + kGrabTryPeriodMs;
}

bool GrabMissing() { return g_grabs.window != 0 && !(g_grabs.keyboardHeld && g_grabs.pointerHeld); }

}  // namespace

namespace x11 {

void Ungrab(Display* display) {
    if (!g_grabs.window) return;
    g_grabs.window = 0;
    g_pointer.tracked = false;
    g_grabs.keyboardHeld = g_grabs.pointerHeld = false;
    if (!display) return;
    XUngrabKeyboard(display, CurrentTime);
    XUngrabPointer(display, CurrentTime);
    XFlush(display);
}

// The grabs of a full-screen window are taken after its map, by the first
// present to it or the first wait: the map paints the window (its
// background, below), and a grab's reply would come only once the server has
// painted, while the first frame can be drawn meanwhile.
void TakeDueGrabs(Display* display) {
    if (!g_grabs.due) return;
    Window id = g_grabs.due;
    g_grabs.due = 0;
    GrabInput(display, id);
}

void GrabsFollowMap(Window id) { g_grabs.due = id; }

void ForgetGrabs(Display* display, Window id) {
    if (g_grabs.due == id) g_grabs.due = 0;
    if (g_grabs.window == id) Ungrab(display);
}

bool TrackedPointer(int* rootX, int* rootY, bool* sameScreen) {
    if (!g_pointer.tracked) return false;
    *rootX = g_pointer.x;
    *rootY = g_pointer.y;
    *sameScreen = g_pointer.sameScreen;
    return true;
}

void NotePointer(const XEvent& event) {
    int x = 0, y = 0;
    Bool same = True;
    switch (event.type) {
        case MotionNotify:
            x = event.xmotion.x_root;
            y = event.xmotion.y_root;
            same = event.xmotion.same_screen;
            break;
        case ButtonPress:
        case ButtonRelease:
            x = event.xbutton.x_root;
            y = event.xbutton.y_root;
            same = event.xbutton.same_screen;
            break;
        case KeyPress:
        case KeyRelease:
            x = event.xkey.x_root;
            y = event.xkey.y_root;
            same = event.xkey.same_screen;
            break;
        case EnterNotify:
        case LeaveNotify:
            x = event.xcrossing.x_root;
            y = event.xcrossing.y_root;
            same = event.xcrossing.same_screen;
            break;
        default: return;
    }
    // The pointer moved, or may have: a query's answer no longer serves.
    ForgetPointerQuery();
    if (!g_pointer.tracked || event.xany.serial < g_pointer.serial) return;
    g_pointer.x = x;
    g_pointer.y = y;
    g_pointer.sameScreen = same != False;
    g_pointer.serial = event.xany.serial;
}

void RetryGrabs() {
    Display* display = Conn();
    if (display) TakeDueGrabs(display);
    if (!display || !GrabMissing()) return;
    uint64_t now = backend::NowMs();
    if (now < g_grabs.nextTry) return;
    g_grabs.nextTry = now + kGrabTryPeriodMs;
    TryGrabs(display, g_grabs.window);
}

int64_t UntilGrabRetry() {
    if (!Conn() || !GrabMissing()) return -1;
    uint64_t now = backend::NowMs();
    return now >= g_grabs.nextTry ? 0 : static_cast<int64_t>(g_grabs.nextTry - now);
}

}  // namespace x11
