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

// Each kind of native window is made as asked and keeps its kind; a child
// needs a parent and the top-level kinds take none, as on a display.
TEST(NullBackend, NativeWindowKinds) {
    HWND popup = MakePopup(8, 6);
    ASSERT_NE(nullptr, popup);
    const uint32_t parent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(popup));
    struct Row {
        const char* what;
        backend::WindowKind kind;
        uint32_t parent;
        bool made;
    } rows[] = {
        {"full screen at the top level", backend::kFullScreen, 0, true},
        {"a dialog at the top level", backend::kDialog, 0, true},
        {"a child of the popup", backend::kChild, parent, true},
        {"a child with no parent", backend::kChild, 0, false},
        {"full screen inside a parent", backend::kFullScreen, parent, false},
        {"a dialog inside a parent", backend::kDialog, parent, false},
    };
    for (const Row& row : rows) {
        uint32_t id = backend::CreateNativeWindow(row.kind, row.parent, 1, 2, 5, 4);
        EXPECT_EQ(row.made, id != 0) << row.what;
        if (!id) continue;
        const nullwin::Window* w = nullwin::Find(id);
        ASSERT_NE(nullptr, w) << row.what;
        EXPECT_EQ(row.kind, w->kind) << row.what;
        EXPECT_EQ(row.parent, w->parent) << row.what;
        backend::DestroyNativeWindow(id);
    }
    DestroyWindow(popup);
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
