// The backend of a run, chosen once, at the first call that needs a display:
// REDCLOCK_BACKEND=x11 or =wayland decides; otherwise a program that names a
// foreign window first (the preview's parent, an X window id) runs on X11,
// and any other on Wayland where $WAYLAND_DISPLAY names a compositor that
// answers and can draw, on X11 elsewhere. Built without REDCLOCK_WITH_WAYLAND
// (the hack's package, whose hosts are X11) every call goes to X11.
#include "backend_select.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum Backend { kUnchosen, kX11, kWayland };

#ifdef REDCLOCK_WITH_WAYLAND
// A compositor that answers but lacks what the saver needs has said so on
// stderr; XWayland may still serve.
bool WaylandAnswers() { return backend::wlb::Probe() && backend::wlb::Open(); }

Backend Decide(bool foreign) {
    const char* forced = getenv("REDCLOCK_BACKEND");
    if (forced && forced[0] != '\0' && strcmp(forced, "x11") != 0 && strcmp(forced, "wayland") != 0)
        fprintf(stderr, "redclock: REDCLOCK_BACKEND=%s is neither x11 nor wayland\n", forced);
    backend::DisplayKind display =
        backend::ChooseDisplay(forced, foreign, getenv("WAYLAND_DISPLAY"), WaylandAnswers);
    return display == backend::DisplayKind::kWayland ? kWayland : kX11;
}
#else
Backend Decide(bool) { return kX11; }
#endif

// The run's backend: chosen at the first call that needs one, never changed.
class Choice {
public:
    // `foreign`: the call names a window of another client.
    Backend Take(bool foreign) {
        if (backend_ == kUnchosen) backend_ = Decide(foreign);
        return backend_;
    }
    Backend Made() const { return backend_; }

private:
    Backend backend_ = kUnchosen;
};
Choice g_choice;

Backend Choose(bool foreign = false) { return g_choice.Take(foreign); }

}  // namespace

#ifdef REDCLOCK_WITH_WAYLAND
#define REDCLOCK_CALL(chosen, call) \
    ((chosen) == kWayland ? backend::wlb::call : backend::x11b::call)
#else
#define REDCLOCK_CALL(chosen, call) ((void)(chosen), backend::x11b::call)
#endif

namespace backend {

DisplayKind ChooseDisplay(const char* forced, bool foreign, const char* waylandDisplay,
                          bool (*answers)()) {
    if (forced && strcmp(forced, "x11") == 0) return DisplayKind::kX11;
    if (forced && strcmp(forced, "wayland") == 0) return DisplayKind::kWayland;
    if (foreign || !waylandDisplay || waylandDisplay[0] == '\0') return DisplayKind::kX11;
    return answers() ? DisplayKind::kWayland : DisplayKind::kX11;
}

bool Open() { return REDCLOCK_CALL(Choose(), Open()); }

void ScreenSize(int* width, int* height) { REDCLOCK_CALL(Choose(), ScreenSize(width, height)); }

bool ForeignWindowGeometry(uint32_t id, RECT* windowRect, RECT* clientRect) {
    return REDCLOCK_CALL(Choose(true), ForeignWindowGeometry(id, windowRect, clientRect));
}

bool ForeignClientSize(uint32_t id, int* width, int* height) {
    return REDCLOCK_CALL(Choose(true), ForeignClientSize(id, width, height));
}

uint32_t CreateNativeWindow(WindowKind kind, uint32_t parent, int x, int y, int width, int height) {
    return REDCLOCK_CALL(Choose(parent != 0),
                         CreateNativeWindow(kind, parent, x, y, width, height));
}

void ShowNativeWindow(uint32_t id, bool visible) {
    REDCLOCK_CALL(Choose(), ShowNativeWindow(id, visible));
}

void DestroyNativeWindow(uint32_t id) { REDCLOCK_CALL(Choose(), DestroyNativeWindow(id)); }

void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const pixels::TileStore& source, int sourceX, int sourceY,
                   const present::Hint* hint) {
    REDCLOCK_CALL(Choose(),
                  PresentPixels(id, dstX, dstY, width, height, source, sourceX, sourceY, hint));
}

bool CursorPos(POINT* point) { return REDCLOCK_CALL(Choose(), CursorPos(point)); }

void SetCursorVisible(bool visible) { REDCLOCK_CALL(Choose(), SetCursorVisible(visible)); }

// Both backends read the same monotonic clock; asking the time chooses nothing.
uint64_t NowMs() { return REDCLOCK_CALL(g_choice.Made(), NowMs()); }

bool WaitEvents(int64_t timeoutMs) { return REDCLOCK_CALL(Choose(), WaitEvents(timeoutMs)); }

int MessageBox(uint32_t owner, const char* text, const char* caption, unsigned type) {
    return REDCLOCK_CALL(Choose(), MessageBox(owner, text, caption, type));
}

}  // namespace backend
