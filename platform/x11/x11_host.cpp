// Hosted mode: the host window stands in for the screen. Its inside size is
// taken once, when the run begins, because the program sizes its back buffer
// and its face once; a later change of that size is seen through the host's
// StructureNotify events and ends the run for a restart, after a short quiet
// time so that a drag's burst of sizes costs one restart.
#include "x11/x11_host.h"

#include "x11/x11_internal.h"

#include "layer_internal.h"

#include <fcntl.h>

#include <algorithm>
#include <signal.h>

namespace {

bool g_hosted = false;
Window g_host = 0;
int g_width = 0, g_height = 0;          // the inside size the run was laid out for
int g_seenWidth = 0, g_seenHeight = 0;  // the latest the server reported
bool g_restartPending = false;
uint64_t g_restartAt = 0;      // when the pending restart is due
uint64_t g_restartLatest = 0;  // the latest it may be put off to
bool g_restartWanted = false;
bool g_endSignalled = false;

// How long the host's size must stay put before the restart, and how long a
// drag that never pauses may put it off: the clock keeps up with the host
// within that much (plus the start of the new program).
const uint64_t kSettleMs = 30;
const uint64_t kLongestDelayMs = 150;

void OnHostConfigure(const XConfigureEvent& event) {
    g_seenWidth = event.width;
    g_seenHeight = event.height;
    uint64_t now = backend::NowMs();
    if (!g_restartPending) g_restartLatest = now + kLongestDelayMs;
    // Resized back to the size the run has: nothing to do.
    g_restartPending = g_seenWidth != g_width || g_seenHeight != g_height;
    g_restartAt = std::min(now + kSettleMs, g_restartLatest);
}

}  // namespace

namespace x11 {

bool Hosted() { return g_hosted; }
Window HostWindow() { return g_hosted ? g_host : 0; }

void HostSize(int* width, int* height) {
    *width = g_width;
    *height = g_height;
}

void HostEvent(const XEvent& event) {
    if (event.type == ConfigureNotify && event.xconfigure.window == g_host) {
        OnHostConfigure(event.xconfigure);
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == g_host) {
        // Our child goes with it and ends the run; there is nothing to restart in.
        g_restartPending = false;
    }
}

int HostWaitLimit(int waitMs) {
    if (!g_restartPending) return waitMs;
    uint64_t now = backend::NowMs();
    int left = g_restartAt > now ? static_cast<int>(g_restartAt - now) : 0;
    return waitMs < 0 || left < waitMs ? left : waitMs;
}

bool HostRestartDue(bool signalled) {
    if (signalled) {
        g_endSignalled = true;
        g_restartPending = false;
        return false;
    }
    if (!g_restartPending || backend::NowMs() < g_restartAt) return false;
    g_restartPending = false;
    g_restartWanted = true;
    return true;
}

HostStart StartHosted(bool root, uint32_t id) {
    if (!backend::Open()) return kHostNoDisplay;
    Display* display = Conn();
    if (!display) return kHostNoDisplay;
    // The connection must not reach a program that this one starts.
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    Window host = root ? Root() : static_cast<Window>(id);
    if (host == 0) return kHostNoWindow;
    XWindowAttributes attributes;
    BeginTrap();
    // Selected before the size is read, so that no later change is missed.
    XSelectInput(display, host, StructureNotifyMask);
    Status found = XGetWindowAttributes(display, host, &attributes);
    int error = EndTrap();
    if (!found || error != 0) return kHostNoWindow;
    g_hosted = true;
    g_host = host;
    g_width = g_seenWidth = attributes.width;
    g_height = g_seenHeight = attributes.height;
    // SIGHUP ends every run already.
    CatchEndSignal(SIGUSR1);
    return kHostReady;
}

uint32_t HostedWindowId() { return static_cast<uint32_t>(g_host); }

bool RestartWanted() {
    // A signal that came after the loop's last look is still in the pipe.
    if (TakeSignal()) g_endSignalled = true;
    return g_restartWanted && !g_endSignalled && Conn() != nullptr;
}

void CloseForRestart() {
    Display* display = Conn();
    ReleaseAllWindows();
    if (display) XCloseDisplay(display);
}

}  // namespace x11
