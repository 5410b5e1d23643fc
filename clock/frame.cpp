// The frame cycle. Every frame is composed off screen and reaches the window
// in one BitBlt, so no half-drawn picture is ever seen and nothing flickers.
#include "frame.h"

#include <string.h>
#include <time.h>

#include "frame_fraction.h"

double g_tenthTicks = 0.0;
int g_lastSecond = 0;
int g_screenWidth = 0;
int g_screenHeight = 0;
int g_clientWidth = 0;
int g_clientHeight = 0;
HDC g_backDC = nullptr;
HBITMAP g_backBitmap = nullptr;

namespace {

// Whether the back buffer holds a composed frame (or the black of one that
// could not be drawn) rather than the white fill of its creation.
bool g_bufferHoldsFrame = false;

const COLORREF kFrameRed = RGB(255, 0, 0);

HDC SurfaceDC(void* context) { return static_cast<HDC>(context); }

void SurfaceEllipse(void* context, int left, int top, int right, int bottom) {
    Ellipse(SurfaceDC(context), left, top, right, bottom);
}

void SurfaceMoveTo(void* context, int x, int y) { MoveToEx(SurfaceDC(context), x, y, nullptr); }

int SurfaceLineTo(void* context, int x, int y) { return LineTo(SurfaceDC(context), x, y); }

void SurfaceTextOut(void* context, int x, int y, const char* bytes, int count) {
    TextOutA(SurfaceDC(context), x, y, bytes, count);
}

void CopyToWindow(HDC paintDC) {
    // The whole screen-sized rectangle in both modes; the platform clips it to
    // the part of the window being repainted.
    BitBlt(paintDC, 0, 0, g_screenWidth, g_screenHeight, g_backDC, 0, 0, SRCCOPY);
}

// Clears the buffer, draws the face for `time`, copies it, and only then puts
// the DC's own objects back, so that between frames it holds its defaults.
void DrawFrame(HDC paintDC, const LocalTime& time) {
    FrameObjects objects = BeginFrameObjects(g_backDC, g_screenWidth, g_screenHeight);

    // The first frame of a new second restarts the count, although the tick
    // that led to it has been counted already.
    if (time.tm_sec != g_lastSecond) g_tenthTicks = 0.0;
    g_lastSecond = time.tm_sec;

    DrawClockFace(DeviceSurface(g_backDC), time, TenthsToFraction(g_tenthTicks), g_clientWidth,
                  g_clientHeight);
    CopyToWindow(paintDC);
    EndFrameObjects(g_backDC, objects);
    g_bufferHoldsFrame = true;
}

// A frame with no local time to show. The buffer's previous frame is a whole
// picture, the one the window shows already, so copying it again repaints
// whatever part was asked for and keeps the window one picture. Before any
// frame the buffer holds only the white of its creation, which must never
// reach the window: the frame then clears it as every frame does, draws no
// face and copies the black.
void DrawFrameWithoutTime(HDC paintDC) {
    if (g_bufferHoldsFrame) {
        CopyToWindow(paintDC);
        return;
    }
    FrameObjects objects = BeginFrameObjects(g_backDC, g_screenWidth, g_screenHeight);
    CopyToWindow(paintDC);
    EndFrameObjects(g_backDC, objects);
    g_bufferHoldsFrame = true;
}

}  // namespace

FrameObjects BeginFrameObjects(HDC dc, int width, int height) {
    FrameObjects objects;
    objects.pen = CreatePen(PS_SOLID, 1, kFrameRed);
    objects.previousPen = SelectObject(dc, objects.pen);
    objects.previousBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    PatBlt(dc, 0, 0, width, height, PATCOPY);
    // The black brush it replaces is stock and needs no keeping.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    return objects;
}

void EndFrameObjects(HDC dc, const FrameObjects& objects) {
    // The brush first, then the pen: the frame pen is deleted only once it is
    // selected nowhere.
    SelectObject(dc, objects.previousBrush);
    SelectObject(dc, objects.previousPen);
    DeleteObject(objects.pen);
}

FaceSurface DeviceSurface(HDC dc) {
    FaceSurface surface;
    surface.context = dc;
    surface.ellipse = SurfaceEllipse;
    surface.moveTo = SurfaceMoveTo;
    surface.lineTo = SurfaceLineTo;
    surface.textOut = SurfaceTextOut;
    return surface;
}

bool SampleLocalTime(LocalTime* time) {
    time_t now = ::time(nullptr);
    // localtime's result is its own storage, overwritten by the next call:
    // the frame works on a copy.
    const struct tm* local = localtime(&now);
    if (!local) return false;
    // A year past an int (localtime gives tm_year up to INT_MAX) has no label.
    int year = 0;
    if (!CalendarYear(*local, &year)) return false;
    *time = *local;
    return true;
}

void GetClientSize(HWND window, int* width, int* height) {
    RECT rect = {0, 0, 0, 0};
    GetClientRect(window, &rect);
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
}

void CreateBackBuffer(HWND window) {
    g_screenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_screenHeight = GetSystemMetrics(SM_CYSCREEN);
    HDC windowDC = GetDC(window);
    g_backDC = CreateCompatibleDC(windowDC);
    // Compatible with the window's DC: a bitmap compatible with the new memory
    // DC would take its 1 x 1 monochrome default.
    g_backBitmap = CreateCompatibleBitmap(windowDC, g_screenWidth, g_screenHeight);
    // The default bitmap it replaces goes with the DC when that is deleted.
    SelectObject(g_backDC, g_backBitmap);
    // The new DC's default brush is white; every frame clears to black before
    // it copies, so this white never reaches the window.
    PatBlt(g_backDC, 0, 0, g_screenWidth, g_screenHeight, PATCOPY);
    g_bufferHoldsFrame = false;
    GetClientSize(window, &g_clientWidth, &g_clientHeight);
    ReleaseDC(window, windowDC);
}

void ReleaseBackBuffer() {
    // The DC first: with it gone the bitmap is selected nowhere and can go.
    DeleteDC(g_backDC);
    DeleteObject(g_backBitmap);
    g_backDC = nullptr;
    g_backBitmap = nullptr;
    g_bufferHoldsFrame = false;
}

void PaintFrame(HWND window) {
    PAINTSTRUCT paint;
    HDC paintDC = BeginPaint(window, &paint);
    // After the release there is nothing to compose; the request is still
    // answered so that the region counts as repainted.
    if (g_backDC) {
        LocalTime time;
        // Sampled before any drawing call, so that a frame with no time can
        // leave the buffer's previous frame untouched.
        if (SampleLocalTime(&time)) {
            DrawFrame(paintDC, time);
        } else {
            DrawFrameWithoutTime(paintDC);
        }
    }
    EndPaint(window, &paint);
}
