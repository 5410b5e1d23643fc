// What the GDI group does for the rest of the layer: window DCs for USER's
// paints, the text renderer for GDI's TextOutA and the message boxes'
// picture (box_picture.cpp), and the forgetting of what windows were shown
// for a backend that starts them afresh. Never included by the program.
#pragma once

#include "win32.h"
#include <stdint.h>

namespace layer {

// The most pixels a bitmap may have (2^28, 1 GiB at 32 bits a pixel): past it
// CreateCompatibleBitmap fails as an allocation failure would.
const int64_t kMaxBitmapPixels = int64_t{1} << 28;

// A device context that draws into a window's client area (GetDC, BeginPaint).
// `clip` is in client coordinates; null means the whole client area.
HDC CreateWindowDC(uint32_t window, int clientWidth, int clientHeight, const RECT* clip);
void ReleaseWindowDC(HDC dc);

// Every window's pixels are to be taken as unknown: the next copy of a
// bitmap to each sends it whole (a backend that starts its windows afresh).
void ForgetPresented();

// GDI objects alive now (DCs, bitmaps, pens, brushes, fonts; stock objects not
// counted), as the platform's per-process GDI object count. Only the tests
// read it, so only the test package has it.
#ifdef REDCLOCK_TEST_PACKAGE
int LiveGdiObjectCount();
#endif

// Renders code page 932 bytes with the layer's system font into a 32-bit
// pixel buffer (0x00RRGGBB), as TextOutA does: `color` text on an opaque box
// of `background`. Used by GDI's TextOutA and by the message boxes' picture.
// Returns the box's width; `height` gets its height. With null `pixels` it
// only measures.
int DrawText932(uint32_t* pixels, int stride, int bufWidth, int bufHeight, int x, int y,
                const char* bytes, int count, uint32_t color, uint32_t background, int* height);

}  // namespace layer
