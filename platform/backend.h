// What the USER and GDI groups of the layer need from a display, and what a
// display hands back to them. The real saver has x11/ (x11_*.cpp) and
// wayland/ (wl_*.cpp), each answering these calls under its own name, and
// backend_select.cpp picks one for the run; the hack has x11/ alone, the
// tools null/ (windows and pixels in memory, the real clocks), the tests
// test/ (the null one's store with a virtual clock, a script and injected
// failures).
//
// Native window ids are 32-bit values chosen by the backend (on X11 the X
// window id). USER uses them as the HWND value of its windows, so a preview
// parent handle from the command line and the window it names are the same
// number.
#pragma once

#include "win32.h"

#include <stdint.h>

namespace pixels {
class TileStore;
}

namespace backend {

// ---- Calls from the layer into the backend -------------------------------

// Connects to the display on first use; false where there is none (the layer
// then answers as the platform does when a call fails).
bool Open();

// Size of the primary screen in pixels.
void ScreenSize(int* width, int* height);

// A window that the layer did not create (a preview parent). Returns false
// where the id names no window. `windowRect` is in screen coordinates and
// includes the border; `clientRect` is relative to the window's own origin
// (left and top are the border width).
bool ForeignWindowGeometry(uint32_t id, RECT* windowRect, RECT* clientRect);
// The size of a foreign window's client area, as ForeignWindowGeometry
// gives it; a backend may keep it between calls while it is told of every
// change (the preview asks at every paint).
bool ForeignClientSize(uint32_t id, int* width, int* height);

// What a native window is for; the backend makes each kind directly.
enum WindowKind {
    // Top level (parent 0), covering (x, y, w, h) of the screen with no
    // decoration (override-redirect on X11); while shown it holds the input
    // grabs.
    kFullScreen,
    // Inside `parent` (a foreign window or one of ours) at (x, y) of the
    // parent's client area.
    kChild,
    // Top level (parent 0), (w, h) asked for at (x, y) of the screen, which a
    // window manager may frame and place (a modal box); no grabs.
    kDialog,
};

// Creates a native window of `kind`, not yet mapped. Returns 0 on failure.
uint32_t CreateNativeWindow(WindowKind kind, uint32_t parent, int x, int y, int width,
                            int height);
void ShowNativeWindow(uint32_t id, bool visible);
void DestroyNativeWindow(uint32_t id);

// A row piece of a window's client area: row y, columns [x0, x1).
struct PresentSpan {
    int y, x0, x1;
};

// What the layer knows about the pixels it presents, so that the backend
// sends the display only what differs from what the window shows.
struct PresentHint {
    // Outside these spans (client coordinates, in any order, overlaps
    // allowed, parts outside the rectangle ignored) the rectangle's pixels
    // are...
    const PresentSpan* spans;
    int count;
    // ...false: those the layer last presented to this window there;
    // true: all `uniform`.
    bool overUniform;
    uint32_t uniform;
    // Set with overUniform for a bitmap's first frame whose lines are not
    // written into its pixels yet: the rectangle is `uniform` with the spans
    // laid over it in order, span i all values[i], or the source's pixels
    // where values[i] is kWrittenSpan. A backend that reads the source
    // anywhere else calls materialize(context) first, which writes them.
    const uint32_t* values = nullptr;
    void (*materialize)(void* context) = nullptr;
    void* context = nullptr;
};

// A span of a first frame whose pixels the source holds (see PresentHint).
constexpr uint32_t kWrittenSpan = 0xFFFFFFFFu;

// Copies a rectangle of 32-bit 0x00RRGGBB pixels to a window's client area.
// The source rectangle starts at (sourceX, sourceY) of `source` (a bitmap's
// tiles, or a view of a buffer the layer composed apart). The layer has
// clipped the rectangle to the client area already.
// `hint` null: any pixel may have changed. Whatever the hint, the window
// shows the whole rectangle's pixels afterwards, parts exposed or never shown
// before included.
void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const pixels::TileStore& source, int sourceX, int sourceY,
                   const PresentHint* hint);
// The same from a buffer: `pixels` the source rectangle's first pixel,
// `stride` pixels a row (the layer's, present/present.cpp: a view of the
// buffer to the call above).
void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const uint32_t* pixels, int stride, const PresentHint* hint);

// Cursor position in screen coordinates; false where it cannot be had.
bool CursorPos(POINT* point);
// Called when ShowCursor moves the display count across zero.
void SetCursorVisible(bool visible);

// Monotonic milliseconds for the timers (the test backend's clock is moved by
// the test).
uint64_t NowMs();

// Waits until an event arrives or `timeoutMs` has passed (-1: no limit), and
// hands every event it read to the layer through the callbacks below. Returns
// false where the wait could never end (the test backend with no scripted
// event left and no timeout).
bool WaitEvents(int64_t timeoutMs);

// A modal box; runs its own loop and returns the button (IDOK).
int MessageBox(uint32_t owner, const char* text, const char* caption, unsigned type);

}  // namespace backend

// ---- Calls from the backend into the layer ---------------------------------
namespace layer {

// Input for one of the layer's windows: queued behind posted messages, as
// hardware input is on the platform. lParam carries client coordinates for
// mouse messages; the layer fills MSG.pt from CursorPos.
void QueueInput(uint32_t window, UINT message, WPARAM wParam, LPARAM lParam);

// Part of a window's client area needs repainting (an expose).
void AddUpdateRect(uint32_t window, const RECT& rect);

// A native window is gone (its parent was destroyed, or the server dropped
// it): the layer destroys its window, sending WM_DESTROY.
void NativeWindowDestroyed(uint32_t window);

// The display connection is lost or the process was asked to end: the layer
// posts WM_DESTROY to each of its windows so that the program cleans up and
// leaves its loop.
void RequestEnd();

}  // namespace layer
