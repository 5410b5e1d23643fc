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
namespace present {
struct Hint;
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
uint32_t CreateNativeWindow(WindowKind kind, uint32_t parent, int x, int y, int width, int height);
void ShowNativeWindow(uint32_t id, bool visible);
void DestroyNativeWindow(uint32_t id);

// Copies a rectangle of 32-bit 0x00RRGGBB pixels to a window's client area.
// The source rectangle starts at (sourceX, sourceY) of `source` (a bitmap's
// tiles, or a view of a buffer the layer composed apart). The layer has
// clipped the rectangle to the client area already.
// Whatever the hint, the window shows the whole rectangle's pixels
// afterwards, parts exposed or never shown before included.
//
// The presenting contract: a backend keeps a present::Shown for each of its
// windows (present/present.h), hands the call's rectangle, source and hint
// unread to present::Update, carries out the sends it returns (fills, single
// pixels, rectangles of the copy or of the source) in their order, then
// calls present::FinishUpdate. What the layer knows of the pixels, first
// frames included, stays between the layer and present::Update; null means
// any pixel may have changed.
void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const pixels::TileStore& source, int sourceX, int sourceY,
                   const present::Hint* hint);
// The same from a buffer: `pixels` the source rectangle's first pixel,
// `stride` pixels a row (the layer's, present/present.cpp: a view of the
// buffer to the call above).
void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height, const uint32_t* pixels,
                   int stride, const present::Hint* hint);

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
