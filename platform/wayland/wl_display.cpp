// The Wayland backend's connection: opening it and binding the globals, the
// outputs' modes, the clock, the wait for events (never blocking on the
// compositor: a flush that the socket does not take whole waits for it to be
// writable, and every read goes through prepare_read and poll; a wait for a
// timer due within a frame period reads the socket only once the timer is
// due, so that a frame is one wake-up), the loss of
// the connection, and the self-pipe that turns SIGTERM, SIGINT and SIGHUP
// into an orderly end of the run with exit code 0, cut short past a
// deadline as on X11.
#include "wayland/wl_internal.h"

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace wl {

Backend g_backend;

}  // namespace wl

namespace {

wl::Connection& g_connection = wl::g_backend.connection;
wl::Reports& g_reports = wl::g_backend.reports;

// The set-up waits at most this long for the compositor's answer to the
// registry's globals: a compositor that stops answering must not hang the
// start.
const int kSetUpWaitMs = 3000;

// A wait that may not block, within this many microseconds of the last look
// at the socket, dispatches what is queued and leaves the socket alone, as
// the X11 backend does: what arrived since is read at the next look, a
// millisecond later at most. A frame has several such waits in a row.
const uint64_t kLookAgainUs = 1000;

// A wait for a timer due within this many milliseconds does not watch the
// socket, only the signal pipe, and looks at the socket without blocking
// once the timer is due: what the compositor sent meanwhile (above all the
// release of the buffer just committed, which comes half a millisecond after
// the commit) is read in the same wake-up as the next frame, one wake-up a
// frame instead of two. Input, a closed surface and a lost connection then
// wait at most this long, the clock's frame period; a wait with no timer due
// that soon (or with a flush to finish) watches the socket as before.
const int64_t kDeafMs = 100;

// The versions this backend speaks: damage_buffer needs wl_compositor 4,
// wl_seat 5 has release; wl_output 2 ends a batch of its events with done.
const uint32_t kCompositorVersion = 4;
const uint32_t kOutputVersion = 2;
const uint32_t kLayerShellVersion = 4;

// The connection failed (the compositor went, or it ended us for an error
// of ours): said once, and the run ends at the next wait.
void NoteLost() {
    if (g_connection.lost) return;
    g_connection.lost = true;
    int error = g_connection.display ? wl_display_get_error(g_connection.display) : 0;
    char text[160];
    // No error of the library's own: the compositor closed the socket.
    if (error == 0)
        snprintf(text, sizeof text, "connection to the compositor lost (it closed the socket)");
    else
        snprintf(text, sizeof text, "connection to the compositor lost (%s)", strerror(error));
    wl::ReportOnce("lost", text);
}

bool CheckConnection() {
    if (g_connection.lost) return false;
    if (g_connection.display && wl_display_get_error(g_connection.display) != 0) {
        NoteLost();
        return false;
    }
    return g_connection.display != nullptr;
}

// ---- Outputs ------------------------------------------------------------------

wl::OutputInfo* FindOutput(wl_output* output) {
    for (wl::OutputInfo& info : g_connection.outputs)
        if (info.name != 0 && info.output == output) return &info;
    return nullptr;
}

void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                      const char*, int32_t) {}

// Only the current mode is the screen; the others are what it could be set to.
void OnOutputMode(void*, wl_output* output, uint32_t flags, int32_t width, int32_t height,
                  int32_t) {
    wl::OutputInfo* info = FindOutput(output);
    if (!info || !(flags & WL_OUTPUT_MODE_CURRENT)) return;
    info->width = width;
    info->height = height;
}

void OnOutputDone(void*, wl_output*) {}
void OnOutputScale(void*, wl_output* output, int32_t scale) {
    wl::OutputInfo* info = FindOutput(output);
    if (info && scale >= 1) info->scale = scale;
}

const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                            OnOutputScale,    nullptr,      nullptr};

void AddOutput(wl_registry* registry, uint32_t name, uint32_t version) {
    for (wl::OutputInfo& info : g_connection.outputs) {
        if (info.name != 0) continue;
        uint32_t bound = version < kOutputVersion ? version : kOutputVersion;
        info.output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, bound));
        if (!info.output) return;
        info.name = name;
        info.width = info.height = 0;
        info.scale = 1;
        wl_output_add_listener(info.output, &kOutputListener, nullptr);
        return;
    }
}

void RemoveOutput(uint32_t name) {
    for (wl::OutputInfo& info : g_connection.outputs) {
        if (info.name != name) continue;
        wl::OutputGone(info.output);
        wl_output_destroy(info.output);
        info = wl::OutputInfo{};
    }
}

// ---- Globals ------------------------------------------------------------------

// The compositor asks whether we are alive; an unanswered ping makes it
// call the window unresponsive.
void OnPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {OnPing};

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    if (strcmp(interface, wl_compositor_interface.name) == 0 && version >= kCompositorVersion) {
        g_connection.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, kCompositorVersion));
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        g_connection.shm =
            static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        g_connection.wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(g_connection.wmBase, &kWmBaseListener, nullptr);
    } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        uint32_t bound = version < kLayerShellVersion ? version : kLayerShellVersion;
        g_connection.layerShell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, bound));
    } else if (strcmp(interface, wl_output_interface.name) == 0) {
        AddOutput(registry, name, version);
    } else if (strcmp(interface, wl_seat_interface.name) == 0) {
        wl::BindSeat(registry, name, version);
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t name) {
    RemoveOutput(name);
    wl::SeatGone(name);
}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// wl_display.sync's answer: every event sent before it has been read.
void OnSyncDone(void* data, wl_callback* callback, uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener kSyncListener = {OnSyncDone};

bool SyncDone(void* context) { return *static_cast<bool*>(context); }

// A round trip with a deadline, for the set-up only. A callback whose
// answer did not come in time is destroyed, so that a late answer finds no
// listener and writes nothing.
bool Sync(int timeoutMs) {
    bool done = false;
    wl_callback* callback = wl_display_sync(g_connection.display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    if (wl::DispatchUntil(SyncDone, &done, timeoutMs)) return true;
    wl_callback_destroy(callback);
    return false;
}

void CloseAtExit() {
    if (!g_connection.display) return;
    wl::ReleaseAllWindows();
    wl::ReleaseSeat();
    if (!g_connection.lost) wl_display_flush(g_connection.display);
    wl_display_disconnect(g_connection.display);
    g_connection.display = nullptr;
}

// A signal or a lost connection ends the run through the layer: RequestEnd
// posts WM_DESTROY, whose cleanup posts the quit message.
bool HandleEnds() {
    bool end = endsig::Take();
    CheckConnection();
    if (g_connection.lost && !g_connection.lostHandled) {
        g_connection.lostHandled = true;
        end = true;
    }
    if (end) layer::RequestEnd();
    return end;
}

uint64_t NowMsSince() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint64_t NowUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// One look at the socket: reads what arrived within `timeoutMs` (-1: no
// limit) and dispatches it. True when any event was dispatched or a signal
// came; false when the wait ran out or the connection broke.
bool ReadOnce(int timeoutMs) {
    wl_display* display = g_connection.display;
    if (wl_display_dispatch_pending(display) > 0) return true;
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            NoteLost();
            return false;
        }
    }
    wl::Flush();
    struct pollfd fds[2];
    int count = 0;
    fds[count++] = {wl_display_get_fd(display),
                    static_cast<short>(POLLIN | (g_connection.flushBlocked ? POLLOUT : 0)), 0};
    int signalIndex = -1;
    if (endsig::Fd() >= 0) {
        signalIndex = count;
        fds[count++] = {endsig::Fd(), POLLIN, 0};
    }
    int ready = poll(fds, static_cast<nfds_t>(count), timeoutMs);
    // A poll cut short by a signal has not looked at the socket.
    if (ready >= 0) g_connection.lookedAtUs = NowUs();
    // The flag, set before the byte, is what tells a signal: a byte left
    // after the flag was taken would keep every poll awake.
    bool signalled = ready > 0 && signalIndex >= 0 && (fds[signalIndex].revents & POLLIN);
    if (signalled) endsig::DrainPipe();
    if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        wl_display_cancel_read(display);
        if (ready > 0 && (fds[0].revents & POLLOUT)) wl::Flush();
        return signalled;
    }
    if (wl_display_read_events(display) != 0 || wl_display_dispatch_pending(display) < 0) {
        NoteLost();
        return false;
    }
    return true;
}

}  // namespace

namespace wl {

wl_display* Conn() { return g_connection.lost ? nullptr : g_connection.display; }

// Without blocking: EAGAIN means the socket is full, and the wait asks for
// POLLOUT until the rest has gone.
void Flush() {
    wl_display* display = Conn();
    if (!display) return;
    if (wl_display_flush(display) < 0) {
        if (errno == EAGAIN) {
            g_connection.flushBlocked = true;
            return;
        }
        NoteLost();
    }
    g_connection.flushBlocked = false;
}

void ReportOnce(const char* key, const char* text) {
    for (int i = 0; i < g_reports.count; ++i)
        if (strcmp(g_reports.keys[i], key) == 0) return;
    if (g_reports.count < kReportKeys) {
        snprintf(g_reports.keys[g_reports.count], sizeof g_reports.keys[0], "%s", key);
        ++g_reports.count;
    }
    fprintf(stderr, "Wayland: %s\n", text);
}

bool DispatchUntil(bool (*done)(void* context), void* context, int timeoutMs) {
    uint64_t deadline = NowMsSince() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
        if (!CheckConnection()) return false;
        if (done(context)) return true;
        if (endsig::Pending()) return false;
        uint64_t now = NowMsSince();
        if (now >= deadline) return false;
        ReadOnce(static_cast<int>(deadline - now));
    }
}

bool OutputSize(wl_output* output, int* width, int* height) {
    for (const OutputInfo& info : g_connection.outputs) {
        if (info.name == 0 || info.width <= 0 || info.height <= 0) continue;
        if (output && info.output != output) continue;
        *width = info.width;
        *height = info.height;
        return true;
    }
    return false;
}

int CommonScale() {
    int scale = 0;
    for (const OutputInfo& info : g_connection.outputs) {
        if (info.name == 0) continue;
        if (scale != 0 && info.scale != scale) return 1;
        scale = info.scale;
    }
    return scale > 0 ? scale : 1;
}

}  // namespace wl

namespace backend::wlb {

// Connects to $WAYLAND_DISPLAY, binds the globals and waits for the
// outputs' modes. A compositor without wl_compositor 4, wl_shm or any shell
// is not one this backend can draw on.
bool Probe() {
    if (!g_connection.display && !g_connection.openTried)
        g_connection.display = wl_display_connect(nullptr);
    return g_connection.display != nullptr;
}

bool Open() {
    if (g_connection.openTried) return wl::Conn() != nullptr;
    if (!g_connection.display) g_connection.display = wl_display_connect(nullptr);
    g_connection.openTried = true;
    endsig::Install();
    if (!g_connection.display) {
        const char* name = getenv("WAYLAND_DISPLAY");
        char text[300];
        snprintf(text, sizeof text, "cannot connect to the compositor \"%s\"", name ? name : "");
        wl::ReportOnce("open", text);
        g_connection.lost = true;
        return false;
    }
    atexit(CloseAtExit);
    g_connection.registry = wl_display_get_registry(g_connection.display);
    wl_registry_add_listener(g_connection.registry, &kRegistryListener, nullptr);
    // The globals, then what the bound outputs and the seat send at once.
    if (!Sync(kSetUpWaitMs) || !Sync(kSetUpWaitMs)) {
        if (!g_connection.lost) wl::ReportOnce("setup", "the compositor did not answer");
        g_connection.lost = true;
        return false;
    }
    if (!g_connection.compositor || !g_connection.shm ||
        (!g_connection.layerShell && !g_connection.wmBase)) {
        wl::ReportOnce("globals", "the compositor lacks wl_compositor 4, wl_shm or a shell");
        g_connection.lost = true;
        return false;
    }
    return true;
}

uint64_t NowMs() { return NowMsSince(); }

bool WaitEvents(int64_t timeoutMs) {
    if (HandleEnds()) return true;
    wl_display* display = wl::Conn();
    // Without a connection only a signal could end an endless wait.
    if (!display) {
        if (timeoutMs < 0) return false;
        struct pollfd fd = {endsig::Fd(), POLLIN, 0};
        poll(&fd, endsig::Fd() >= 0 ? 1 : 0,
             timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs));
        HandleEnds();
        return true;
    }
    if (timeoutMs == 0 && NowUs() - g_connection.lookedAtUs < kLookAgainUs) {
        if (wl_display_dispatch_pending(display) < 0) NoteLost();
        HandleEnds();
        return true;
    }
    if (timeoutMs > 0 && timeoutMs <= kDeafMs && !g_connection.flushBlocked) {
        struct pollfd fd = {endsig::Fd(), POLLIN, 0};
        int ready = poll(&fd, endsig::Fd() >= 0 ? 1 : 0, static_cast<int>(timeoutMs));
        if (ready > 0 && (fd.revents & POLLIN)) endsig::DrainPipe();
        if (!endsig::Pending()) ReadOnce(0);
        HandleEnds();
        return true;
    }
    int wait = timeoutMs < 0 ? -1 : (timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs));
    ReadOnce(wait);
    HandleEnds();
    return true;
}

}  // namespace backend::wlb
