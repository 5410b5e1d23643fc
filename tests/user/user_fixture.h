// A window class whose procedure writes down every message it gets and then
// leaves it to DefWindowProcA, so the tests see what the layer sent and in
// which order, with the platform's defaults still applying.
#pragma once

#include "test/test_backend.h"
#include "win32.h"

#include <gtest/gtest.h>

#include <vector>

struct Delivered {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the logging procedure does beyond logging.
struct ProcBehaviour {
    LRESULT createResult;     // returned for WM_CREATE instead of the default
    bool quitOnDestroy;       // WM_DESTROY posts the quit message (code 0)
    bool destroyOnMouseMove;  // WM_MOUSEMOVE posts WM_DESTROY to the window
};

extern std::vector<Delivered> g_delivered;
extern ProcBehaviour g_behaviour;

LRESULT CALLBACK LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// An application message, as WM_USER + n would be.
constexpr UINT kAppMessage = 0x0400 + 1;

class UserTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Registers "t" (with the given class brush) and returns its atom.
    ATOM RegisterTestClass(HBRUSH background = nullptr);
    HWND Popup(int x, int y, int width, int height, DWORD extraStyle = 0);
    HWND Child(HWND parent, int x, int y, int width, int height);
    // Shows the window and lets UpdateWindow paint it, then forgets what was
    // delivered so far.
    void ShowAndPaint(HWND hwnd);

    // The messages delivered to one window, in order.
    std::vector<UINT> MessagesTo(HWND hwnd) const;
    std::vector<UINT> AllMessages() const;
    int CountDelivered(HWND hwnd, UINT message) const;
};
