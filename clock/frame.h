// The frame cycle: a back buffer the size of the primary screen, composed and
// copied to the window in one transfer for every paint message.
#pragma once

#include "face.h"
#include "win32.h"

// Timer ticks counted since the last frame that saw a new seconds value; whole
// numbers only. The window's timer adds 1.0, PaintFrame resets it.
extern double g_tenthTicks;
// The seconds value of the previous frame's time sample.
extern int g_lastSecond;
// Recorded once at window creation, never updated.
extern int g_screenWidth;
extern int g_screenHeight;
extern int g_clientWidth;
extern int g_clientHeight;
// The back buffer: a memory DC with a screen-sized bitmap selected for its life.
extern HDC g_backDC;
extern HBITMAP g_backBitmap;

void CreateBackBuffer(HWND window);
void ReleaseBackBuffer();
void PaintFrame(HWND window);

// Fills `time` from the standard library's time and local-time conversion.
// Returns false where the conversion gives no result or a year that does not
// fit an int (`time` is untouched).
bool SampleLocalTime(LocalTime* time);
void GetClientSize(HWND window, int* width, int* height);

// The drawing objects of one frame: the red one-pixel pen and what the DC held
// before it.
struct FrameObjects {
    HPEN pen;
    HGDIOBJ previousPen;
    HGDIOBJ previousBrush;
};

// Selects the frame pen and the black brush, clears width x height to black
// and leaves the hollow brush selected for the face.
FrameObjects BeginFrameObjects(HDC dc, int width, int height);
// Puts back the brush, then the pen, and deletes the frame pen once it is
// selected nowhere.
void EndFrameObjects(HDC dc, const FrameObjects& objects);

// The face's surface over a device context: Ellipse, MoveToEx, LineTo, TextOutA.
FaceSurface DeviceSurface(HDC dc);
