// The saver's entry point: class, mode, window, loop; and the class and the
// two windows it makes, which the saver's tests make the same way.
#include "saver.h"
#include "startup.h"

namespace {

const char kClassName[] = "scr";
// "ミゾレカンテ" in Shift-JIS, the same title in both modes.
const char kWindowTitle[] = "\x83\x7e\x83\x5d\x83\x8c\x83\x4a\x83\x93\x83\x65";

}  // namespace

bool RegisterSaverClass(HINSTANCE instance) {
    WNDCLASSA windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SaverWndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // No background brush: erasing paints nothing, every pixel comes from the
    // frame copy.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0;
}

HWND CreateFullScreenWindow(HINSTANCE instance) {
    g_isPreview = 0;
    ShowCursor(FALSE);
    WINNLSEnableIME(nullptr, FALSE);
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    return CreateWindowExA(0, kClassName, kWindowTitle, WS_POPUP, 0, 0, width, height, nullptr,
                           nullptr, instance, nullptr);
}

// The child takes the parent's whole window rectangle, border included, once;
// it is clipped at the parent's client area. The cursor and the input method
// are left alone.
HWND CreatePreviewWindow(HINSTANCE instance, uint32_t parentValue) {
    g_isPreview = 1;
    HWND parent = reinterpret_cast<HWND>(static_cast<UINT_PTR>(parentValue));
    RECT rect;
    // A parent that names no window has no rectangle, and no child can be
    // made for it: the run ends here, before any window, as for a rejected
    // switch, rather than waiting in a loop that nothing would end.
    if (!GetWindowRect(parent, &rect)) return nullptr;
    return CreateWindowExA(0, kClassName, kWindowTitle, WS_CHILD, 0, 0, rect.right - rect.left,
                           rect.bottom - rect.top, parent, nullptr, instance, nullptr);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
    (void)commandLine;  // the mode comes from the argument list
    if (previous == nullptr && !RegisterSaverClass(instance)) return 0;

    ModeSelection selection = SelectSaverMode(g_arguments);
    if (!selection.run) return 0;

    HWND window = selection.mode == kSaverFullScreen
                      ? CreateFullScreenWindow(instance)
                      : CreatePreviewWindow(instance, selection.previewParent);
    if (!window) {
        // A full-screen window that could not be made ends the run too; the
        // cursor and composition that were switched off come back first.
        if (selection.mode == kSaverFullScreen) {
            ShowCursor(TRUE);
            WINNLSEnableIME(nullptr, TRUE);
        }
        return 0;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);  // the first frame is painted before the loop

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
