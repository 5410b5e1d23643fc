// The null backend under the layer: what a tool can count on with no
// display. Windows keep the pixels the layer presents, a timer falls due on
// the system's monotonic clock, a wait with nothing to wait for ends the
// program rather than hang, and a message box goes to stderr.
#include "null/null_window.h"
#include "win32.h"

#include <gtest/gtest.h>

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND MakePopup(int width, int height) {
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSA c = {};
        c.lpfnWndProc = PlainProc;
        c.lpszClassName = "null";
        atom = RegisterClassA(&c);
    }
    return CreateWindowExA(0, "null", "", WS_POPUP | WS_VISIBLE, 3, 4, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

TEST(NullBackend, ScreenIsTheStoresDefault) {
    EXPECT_EQ(1024, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(768, GetSystemMetrics(SM_CYSCREEN));
}

// A blit to a window's DC reaches that window's pixel store, clipped to its
// client area.
TEST(NullBackend, WindowKeepsWhatWasDrawn) {
    HWND hwnd = MakePopup(8, 6);
    ASSERT_NE(nullptr, hwnd);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(PatBlt(dc, 2, 1, 20, 2, PATCOPY));
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    const nullwin::Window* w =
        nullwin::Find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)));
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(8, w->pixelWidth);
    EXPECT_EQ(0x000000u, w->pixels[1 * 8 + 1]) << "left of the fill";
    EXPECT_EQ(0xFFFFFFu, w->pixels[1 * 8 + 2]) << "first pixel of the fill";
    EXPECT_EQ(0xFFFFFFu, w->pixels[2 * 8 + 7]) << "the fill clipped at the right edge";
    EXPECT_EQ(0x000000u, w->pixels[3 * 8 + 2]) << "below the fill";
    DestroyWindow(hwnd);
}

// The timer's message comes only once its period has passed on the real
// monotonic clock (the message's time is that clock's milliseconds).
TEST(NullBackend, TimerFallsDueOnTheRealClock) {
    HWND hwnd = MakePopup(4, 4);
    ASSERT_NE(0u, SetTimer(hwnd, 7, 30, nullptr));
    MSG first = {};
    do {
        ASSERT_EQ(1, GetMessageA(&first, nullptr, 0, 0));
        DispatchMessageA(&first);  // the paint must be validated to let the timer through
    } while (first.message != WM_TIMER);
    DWORD start = first.time;
    MSG next = {};
    do {
        ASSERT_EQ(1, GetMessageA(&next, nullptr, 0, 0));
        DispatchMessageA(&next);
    } while (next.message != WM_TIMER);
    EXPECT_EQ(7u, next.wParam);
    EXPECT_GE(next.time - start, 30u) << "one period later at the least";
    DestroyWindow(hwnd);
}

// No display means no input can come: a loop waiting with no timer set would
// never wake, and the layer says so and aborts.
TEST(NullBackendDeathTest, WaitWithNothingToWaitForEnds) {
    MSG msg;
    EXPECT_DEATH(GetMessageA(&msg, nullptr, 0, 0), "would wait forever");
}

TEST(NullBackend, MessageBoxWritesToStderrAndAnswersOk) {
    testing::internal::CaptureStderr();
    int answer = MessageBoxA(nullptr, "no timer", "redclock", MB_OK);
    EXPECT_EQ("redclock: no timer\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(IDOK, answer);
}

}  // namespace
