// What the USER and GDI groups of the layer need from a display, and what a
// display hands back to them. One backend is linked into each program:
// x11/ (x11_*.cpp) for the real saver, null/ (windows and pixels in memory,
// the real clocks) for the tools, test/ (the null one's store with a virtual
// clock, a script and injected failures) for the tests.
//
// Native window ids are 32-bit values chosen by the backend (on X11 the X
// window id). USER uses them as the HWND value of its windows, so a preview
// parent handle from the command line and the window it names are the same
// number.
#pragma once

#include "win32.h"

#include <stdint.h>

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

// Creates a native window, not yet mapped. parent 0: a top-level window that
// covers (x, y, w, h) of the screen with no decoration (override-redirect on
// X11); otherwise a child of `parent` (a foreign window or one of ours) at
// (x, y) of the parent's client area. Returns 0 on failure.
uint32_t CreateNativeWindow(uint32_t parent, int x, int y, int width, int height);
void ShowNativeWindow(uint32_t id, bool visible);
void DestroyNativeWindow(uint32_t id);

// Copies a rectangle of 32-bit 0x00RRGGBB pixels to a window's client area.
// `pixels` points at the first pixel of the source rectangle; `stride` is in
// pixels. The layer has clipped the rectangle to the client area already.
void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const uint32_t* pixels, int stride);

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
