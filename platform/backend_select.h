// The display backends a program may run on, each answering backend.h's
// calls under its own name: backend::x11b (x11/) and backend::wlb
// (wayland/). backend_select.cpp defines backend.h's calls and hands each to
// the backend chosen for the run.
#pragma once

#include "backend.h"

// backend.h's calls from the layer into a backend, in its order.
#define REDCLOCK_BACKEND_CALLS                                                             \
    bool Open();                                                                           \
    void ScreenSize(int* width, int* height);                                              \
    bool ForeignWindowGeometry(uint32_t id, RECT* windowRect, RECT* clientRect);           \
    bool ForeignClientSize(uint32_t id, int* width, int* height);                          \
    uint32_t CreateNativeWindow(WindowKind kind, uint32_t parent, int x, int y, int width, \
                                int height);                                               \
    void ShowNativeWindow(uint32_t id, bool visible);                                      \
    void DestroyNativeWindow(uint32_t id);                                                 \
    void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,             \
                       const pixels::TileStore& source, int sourceX, int sourceY,          \
                       const present::Hint* hint);                                         \
    bool CursorPos(POINT* point);                                                          \
    void SetCursorVisible(bool visible);                                                   \
    uint64_t NowMs();                                                                      \
    bool WaitEvents(int64_t timeoutMs);                                                    \
    int MessageBox(uint32_t owner, const char* text, const char* caption, unsigned type);

namespace backend {

enum class DisplayKind { kX11, kWayland };

// The rule of the run's choice: `forced` ($REDCLOCK_BACKEND) "x11" or
// "wayland" decides; otherwise a first call that names a foreign window
// (`foreign`: an X window id) means X11, and so does an unset or empty
// `waylandDisplay`; otherwise Wayland where `answers()` says the compositor
// answers and can draw. `answers` is called only where the rule needs it.
DisplayKind ChooseDisplay(const char* forced, bool foreign, const char* waylandDisplay,
                          bool (*answers)());

}  // namespace backend

namespace backend::x11b {
REDCLOCK_BACKEND_CALLS
}  // namespace backend::x11b

namespace backend::wlb {
REDCLOCK_BACKEND_CALLS
// Connects to $WAYLAND_DISPLAY without a word where nothing answers there,
// for the choice of the backend; Open() then uses the connection.
bool Probe();
}  // namespace backend::wlb
