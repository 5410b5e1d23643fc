/*
 * Keeps the log of delivered messages and the switches that steer LoggingProc, and makes the
 * windows the tests work on. SetUp resets the backend, log and switches, so a test sets a switch
 * in its own body, before the call it is to affect. Popup and Child name the class "t", so
 * RegisterTestClass has to run first.
 */
#include "user_fixture.h"

std::vector<Delivered> g_delivered;
ProcBehaviour g_behaviour;

LRESULT CALLBACK LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Logged before the message is handled, so a message sent during the default handling, such as
    // the erase inside WM_PAINT, stands after the one that caused it.
    g_delivered.push_back(Delivered{hwnd, message, wParam, lParam});
    switch (message) {
        case WM_CREATE: return g_behaviour.createResult;
        case WM_DESTROY:
            if (g_behaviour.quitOnDestroy) PostQuitMessage(0);
            return 0;
        case WM_MOUSEMOVE:
            // Posted, so it arrives only when a message loop dispatches it.
            if (g_behaviour.destroyOnMouseMove) PostMessageA(hwnd, WM_DESTROY, 0, 0);
            return 0;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void UserTest::SetUp() {
    testbackend::Reset();
    g_delivered.clear();
    g_behaviour = ProcBehaviour{0, false, false};
}

ATOM UserTest::RegisterTestClass(HBRUSH background) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = LoggingProc;
    wc.hbrBackground = background;
    wc.lpszClassName = "t";
    return RegisterClassA(&wc);
}

HWND UserTest::Popup(int x, int y, int width, int height, DWORD extraStyle) {
    return CreateWindowExA(0, "t", "title", WS_POPUP | extraStyle, x, y, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

HWND UserTest::Child(HWND parent, int x, int y, int width, int height) {
    return CreateWindowExA(0, "t", "child", WS_CHILD, x, y, width, height, parent, nullptr, nullptr,
                           nullptr);
}

void UserTest::ShowAndPaint(HWND hwnd) {
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    g_delivered.clear();
}

std::vector<UINT> UserTest::MessagesTo(HWND hwnd) const {
    std::vector<UINT> out;
    for (const Delivered& d : g_delivered)
        if (d.hwnd == hwnd) out.push_back(d.message);
    return out;
}

std::vector<UINT> UserTest::AllMessages() const {
    std::vector<UINT> out;
    for (const Delivered& d : g_delivered) out.push_back(d.message);
    return out;
}

int UserTest::CountDelivered(HWND hwnd, UINT message) const {
    int n = 0;
    for (const Delivered& d : g_delivered)
        if (d.hwnd == hwnd && d.message == message) ++n;
    return n;
}
