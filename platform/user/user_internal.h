// State shared by the USER group's files: the window table (user_window.cpp),
// the update region and window DCs (user_paint.cpp), the message queue and
// timers (user_message.cpp) and the small calls (user_misc.cpp). Not part of
// the layer's contract with GDI or the backends.
//
// The resets exist only in the test package (REDCLOCK_TEST_PACKAGE), whose
// backend takes the group back to process start between tests; a program
// starts once and never needs them. Each file resets its own private state.
#pragma once

#include "backend.h"
#include "gdi_services.h"
#include "observer.h"
#include "user_state.h"
#include "win32.h"

#include <stdint.h>

namespace user {

// One window of ours. Its id is the backend's native id and the HWND value.
struct Window {
    uint32_t id;
    uint32_t parent;     // 0: top level
    bool foreignParent;  // the parent is a window the layer did not create
    WNDPROC proc;
    HBRUSH background;  // class brush (null: erasing paints nothing)
    HCURSOR cursor;     // class cursor
    DWORD style;
    int x, y;           // screen (top level) or parent's client coordinates
    int width, height;  // no border: the client area is the whole window
    bool visible;       // the window's own WS_VISIBLE state
    bool destroying;    // WM_DESTROY has been sent; the id is about to go
    bool hasUpdate;     // the update region is not empty
    RECT update;        // bounding box of the update region, client coordinates
    bool erase;         // an invalidation asked for the background to be erased
};

inline HWND ToHwnd(uint32_t id) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(id)); }
// 0 for a handle that cannot be a native id.
inline uint32_t ToId(HWND hwnd) {
    uintptr_t value = reinterpret_cast<uintptr_t>(hwnd);
    return value > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(value);
}

// ---- user_window.cpp ---------------------------------------------------------

// The window with this id, or null. The pointer is good only until the next
// window is created or destroyed, so it is never held across a window
// procedure call.
Window* Find(uint32_t id);
// Calls the window's procedure directly, as a sent message; 0 where the window
// is gone.
LRESULT Send(uint32_t id, UINT message, WPARAM wParam, LPARAM lParam);
// Shown, and every ancestor of ours shown too.
bool IsShown(const Window& window);
// Number of windows, and the i-th in creation order (for the paint search).
int WindowCount();
Window* WindowAt(int index);
#ifdef REDCLOCK_TEST_PACKAGE
void ResetWindows();
#endif

inline RECT ClientRectOf(const Window& w) { return RECT{0, 0, w.width, w.height}; }
// A foreign window's client area in screen coordinates; false where the
// backend knows no such window.
bool ForeignClient(uint32_t id, RECT* screenClient);
// The part of a window's client area that its parents let through, in its
// own client coordinates: a child is clipped to each parent's client area
// (a preview parent with a border keeps the child inside the border).
RECT VisibleClient(const Window& w);

// ---- user_paint.cpp ----------------------------------------------------------

// The part of `a` inside `b`; the empty rectangle where nothing is.
RECT Intersect(const RECT& a, const RECT& b);
// Adds `rect` (client coordinates; null: the whole client area) to the
// window's update region, clipped to the client area.
void AddUpdate(Window* w, const RECT* rect, bool erase);
// BeginPaint and EndPaint without the record (DefWindowProcA's WM_PAINT).
HDC BeginPaintFor(uint32_t id, LPPAINTSTRUCT ps);
BOOL EndPaintFor(const PAINTSTRUCT* ps);
// DefWindowProcA's WM_ERASEBKGND.
LRESULT EraseBackground(const Window& w, HDC dc);
#ifdef REDCLOCK_TEST_PACKAGE
// Takes back every window DC still handed out.
void ReleaseWindowDcs();
#endif

// ---- user_message.cpp --------------------------------------------------------

// Drops what the queue holds for a window that is being destroyed: its posted
// and input messages and its timers.
void ForgetWindowMessages(uint32_t id);
#ifdef REDCLOCK_TEST_PACKAGE
void ResetQueue();
#endif

// ---- user_misc.cpp -----------------------------------------------------------

#ifdef REDCLOCK_TEST_PACKAGE
void ResetMisc();

// Everything USER keeps, back to process start: no class, no window, an empty
// queue, no timer, display count 0, composition on.
void ResetAll();
#endif

}  // namespace user
