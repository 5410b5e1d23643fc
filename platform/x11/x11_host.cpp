// Hosted mode: the host window stands in for the screen. Its inside size is
// taken once, when the run begins, because the program sizes its back buffer
// and its face once; a later change of that size is seen through the host's
// StructureNotify events and ends the run for a restart, after a short quiet
// time so that a drag's burst of sizes costs one restart (or, for a program
// that cannot start again, is said once and not followed).
#include "x11/x11_host.h"

#include "x11/x11_internal.h"

#include "layer_internal.h"

#include <fcntl.h>

#include <signal.h>
#include <stdio.h>
#include <algorithm>

namespace {

// This file's part of the record, by a shorter name.
x11::HostState& g_host = x11::g_backend.host;

// How long the host's size must stay put before the restart, and how long a
// drag that never pauses may put it off: the clock keeps up with the host
// within that much (plus the start of the new program).
const uint64_t kSettleMs = 30;
const uint64_t kLongestDelayMs = 150;

void OnHostConfigure(const XConfigureEvent& event) {
    g_host.seenWidth = event.width;
    g_host.seenHeight = event.height;
    if (g_host.keepSizeMessage) {
        bool changed = event.width != g_host.width || event.height != g_host.height;
        if (changed && !g_host.keepSizeSaid) fputs(g_host.keepSizeMessage, stderr);
        g_host.keepSizeSaid = g_host.keepSizeSaid || changed;
        return;
    }
    uint64_t now = backend::NowMs();
    if (!g_host.restartPending) g_host.restartLatest = now + kLongestDelayMs;
    // Resized back to the size the run has: nothing to do.
    g_host.restartPending = g_host.seenWidth != g_host.width || g_host.seenHeight != g_host.height;
    g_host.restartAt = std::min(now + kSettleMs, g_host.restartLatest);
}

}  // namespace

namespace x11 {

bool Hosted() { return g_host.hosted; }
Window HostWindow() { return g_host.hosted ? g_host.window : 0; }
bool HostGone() { return g_host.gone; }

void HostSize(int* width, int* height) {
    *width = g_host.width;
    *height = g_host.height;
}

void HostEvent(const XEvent& event) {
    // Only the server's own notices tell the host's size or its end: any
    // client can send one (send_event set) for a host that is unchanged.
    if (event.xany.send_event) return;
    if (event.type == ConfigureNotify && event.xconfigure.window == g_host.window) {
        OnHostConfigure(event.xconfigure);
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == g_host.window) {
        // Our child goes with it and ends the run; there is nothing to restart in.
        g_host.restartPending = false;
        g_host.gone = true;
    }
}

int HostWaitLimit(int waitMs) {
    if (!g_host.restartPending) return waitMs;
    uint64_t now = backend::NowMs();
    int left = g_host.restartAt > now ? static_cast<int>(g_host.restartAt - now) : 0;
    return waitMs < 0 || left < waitMs ? left : waitMs;
}

bool HostRestartDue(bool signalled) {
    if (signalled) {
        g_host.endSignalled = true;
        g_host.restartPending = false;
        return false;
    }
    if (!g_host.restartPending || backend::NowMs() < g_host.restartAt) return false;
    g_host.restartPending = false;
    g_host.restartWanted = true;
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
    int error = EndTrapAnswered();
    if (!found || error != 0) return kHostNoWindow;
    g_host.window = host;
    // An InputOutput child of an InputOnly window is a BadMatch, and the
    // program's back buffer, as large as the host, would fail to be made.
    if (attributes.c_class == InputOnly) return kHostInputOnly;
    if (static_cast<int64_t>(attributes.width) * attributes.height > layer::kMaxBitmapPixels)
        return kHostTooLarge;
    g_host.hosted = true;
    g_host.width = g_host.seenWidth = attributes.width;
    g_host.height = g_host.seenHeight = attributes.height;
    // SIGHUP ends every run already.
    endsig::Catch(SIGUSR1);
    return kHostReady;
}

void KeepSizeOnResize(const char* message) { g_host.keepSizeMessage = message; }

uint32_t HostedWindowId() { return static_cast<uint32_t>(g_host.window); }

bool RestartWanted() {
    // A signal that came after the loop's last look is still in the pipe.
    if (endsig::Take()) g_host.endSignalled = true;
    return g_host.restartWanted && !g_host.endSignalled && Conn() != nullptr;
}

void CloseForRestart() {
    Display* display = Conn();
    ReleaseAllWindows();
    if (display) XCloseDisplay(display);
}

}  // namespace x11
