// The saver's window procedure on the X11 backend with every timer tick
// dropped, as a run whose timer failed behaves: frames come only from the
// first showing and from exposes, so the end-to-end tests can see that an
// uncovered part of the window is drawn again (with ticks, the next frame
// would hide a lost expose). Ends as the full-screen saver does; exit code 0.
#include "saver.h"

namespace {

LRESULT CALLBACK ProbeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) return 0;
    return SaverWndProc(window, message, wParam, lParam);
}

}  // namespace

int main() {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = ProbeWndProc;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = "scr";
    if (!RegisterClassA(&windowClass)) return 2;
    g_isPreview = 0;
    ShowCursor(FALSE);
    HWND window =
        CreateWindowExA(0, "scr", "expose probe", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                        GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
    if (!window) return 2;
    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
