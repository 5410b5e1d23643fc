// The saver window's procedure: eight messages handled here, every other one
// left to the platform's default handling.
#include "frame.h"
#include "saver.h"

POINT g_startCursor = {0, 0};
int g_isPreview = 0;
bool g_cleanupDone = false;

namespace {

const UINT_PTR kTimerId = 1;
const UINT kTimerPeriodMs = 100;
// "タイマー失敗！" and "失敗" in Shift-JIS.
const char kTimerFailedText[] = "\x83\x5e\x83\x43\x83\x7d\x81\x5b\x8e\xb8\x94\x73\x81\x49";
const char kTimerFailedCaption[] = "\x8e\xb8\x94\x73";

void OnCreate(HWND window) {
    // The cursor is recorded before anything else, so that a movement during
    // the set-up still counts against where the run began.
    GetCursorPos(&g_startCursor);
    CreateBackBuffer(window);
    if (SetTimer(window, kTimerId, kTimerPeriodMs, nullptr) == 0) {
        // Modal: creation waits for the user. The run goes on without
        // animation; the timer is not tried again.
        MessageBoxA(window, kTimerFailedText, kTimerFailedCaption, MB_OK | MB_ICONWARNING);
    }
}

void OnTimer(HWND window) {
    // Only count and invalidate: the paint message that follows draws, and
    // ticks handled before it are served by one frame.
    g_tenthTicks += 1.0;
    InvalidateRect(window, nullptr, TRUE);
}

// Ends a full-screen run by posting the destroy notification to the window
// itself; the window is never destroyed by the program and stays on screen
// until the process ends. A preview ignores input.
void Dismiss(HWND window) {
    if (g_isPreview != 0) return;
    PostMessageA(window, WM_DESTROY, 0, 0);
}

void OnMouseMove(HWND window) {
    if (g_isPreview != 0) return;
    // The position now, not the one in lParam: a cursor that came back to
    // where it started does not end the run. Where the query fails the
    // position is unknown, and an unknown position is not a movement.
    POINT now;
    if (!GetCursorPos(&now)) return;
    if (now.x != g_startCursor.x || now.y != g_startCursor.y) Dismiss(window);
}

// Runs once per run, however many destroy notifications arrive.
void OnDestroy() {
    if (g_cleanupDone) return;
    g_cleanupDone = true;
    ReleaseBackBuffer();
    ShowCursor(TRUE);
    WINNLSEnableIME(nullptr, TRUE);
    PostQuitMessage(0);
}

}  // namespace

LRESULT CALLBACK SaverWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: OnCreate(window); return 0;
        case WM_DESTROY: OnDestroy(); return 0;
        case WM_PAINT: PaintFrame(window); return 0;
        case WM_TIMER:  // any timer id counts
            OnTimer(window);
            return 0;
        case WM_MOUSEMOVE: OnMouseMove(window); return 0;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: Dismiss(window); return 0;
        default:
            // System keys, the middle button, the wheel, releases and the
            // erase message (no class brush: nothing painted) land here.
            return DefWindowProcA(window, message, wParam, lParam);
    }
}
