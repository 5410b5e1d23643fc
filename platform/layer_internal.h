// Shared between the layer's groups (USER, GDI, KERNEL) and its backends;
// never included by the program.
#pragma once

#include "backend.h"
#include "win32.h"

#include <initializer_list>
#include <stdint.h>

namespace layer {

// Records one call through backend::RecordCall. Handles and pointers go in as
// their integer values.
inline void Record(const char* name, std::initializer_list<int64_t> args,
                   const char* bytes = nullptr, int byteCount = 0) {
    backend::RecordCall(name, args.begin(), static_cast<int>(args.size()), bytes, byteCount);
}
template <typename T>
inline int64_t H(T* handle) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(handle));
}

// ---- GDI services for USER ------------------------------------------------

// A device context that draws into a window's client area (GetDC, BeginPaint).
// `clip` is in client coordinates; null means the whole client area.
HDC CreateWindowDC(uint32_t window, int clientWidth, int clientHeight, const RECT* clip);
void ReleaseWindowDC(HDC dc);

// Every window's pixels are to be taken as unknown: the next copy of a
// bitmap to each sends it whole (a backend that starts its windows afresh).
void ForgetPresented();

// GDI objects alive now (DCs, bitmaps, pens, brushes, fonts; stock objects not
// counted), as the platform's per-process GDI object count.
int LiveGdiObjectCount();

// Renders code page 932 bytes with the layer's system font into a 32-bit
// pixel buffer (0x00RRGGBB), as TextOutA does: `color` text on an opaque box
// of `background`. Used by GDI's TextOutA and by the X11 message box.
// Returns the box's width; `height` gets its height.
int DrawText932(uint32_t* pixels, int stride, int bufWidth, int bufHeight, int x, int y,
                const char* bytes, int count, uint32_t color, uint32_t background, int* height);

// ---- USER state for the backends -------------------------------------------

// Current ShowCursor display count (the cursor shows while it is 0 or more).
int CursorDisplayCount();
// Current WINNLSEnableIME state for the thread (TRUE at start).
bool ImeEnabled();

}  // namespace layer
