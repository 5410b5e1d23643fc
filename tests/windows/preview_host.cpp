// preview-host STOPFILE
//
// Stands in for the display settings' preview area: makes a 200 x 150 window
// at (100, 100) with a green background, prints its handle in decimal (the
// form the launcher passes after /p) and keeps it alive, answering its
// messages, until the file STOPFILE (a Windows path) exists. Then it reports
// the child window another process made inside it:
//   child CLASS LEFT TOP RIGHT BOTTOM visible V style HEX title HEX
// (the rectangle relative to the host's own window rectangle), and whether
// that child's owner answers paint requests:
//   painted P pending Q
// (P 1 when an update region made here was validated within two seconds; Q 1
// when it was seen pending right after it was made),
// destroys the window, which takes the child along, prints "destroyed" and
// exits with 0. A safety timeout of two minutes ends it with exit code 3
// should nobody ever create the file.
#include <stdio.h>
#include <windows.h>

static const char* g_stopFile = nullptr;
static DWORD g_startTicks = 0;
static int g_exitCode = 0;

static void PrintHex(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        printf("%02X", *p);
    }
}

// The child belongs to another process: its class, rectangle and text are
// read from the window manager's records; whether it paints is seen from its
// update region, which only its owner's BeginPaint/EndPaint can empty.
static void ReportChild(HWND host) {
    HWND child = GetWindow(host, GW_CHILD);
    if (!child) {
        printf("child none\n");
        printf("painted 0 pending 0\n");
        return;
    }
    char className[64] = "";
    char title[128] = "";
    GetClassNameA(child, className, sizeof className);
    GetWindowTextA(child, title, sizeof title);
    RECT hostRect, childRect;
    GetWindowRect(host, &hostRect);
    GetWindowRect(child, &childRect);
    printf("child %s %ld %ld %ld %ld visible %d style %08lX title ", className,
           childRect.left - hostRect.left, childRect.top - hostRect.top,
           childRect.right - hostRect.left, childRect.bottom - hostRect.top,
           IsWindowVisible(child) ? 1 : 0,
           static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)));
    PrintHex(title);
    printf("\n");

    // Right after the invalidation the region is normally still pending; that
    // shows the update region is visible from here at all.
    InvalidateRect(child, nullptr, FALSE);
    int pending = GetUpdateRect(child, nullptr, FALSE) ? 1 : 0;
    int painted = 0;
    for (int i = 0; i < 100 && !painted; ++i) {
        Sleep(20);
        if (!GetUpdateRect(child, nullptr, FALSE)) painted = 1;
    }
    printf("painted %d pending %d\n", painted, pending);
    fflush(stdout);
}

static LRESULT CALLBACK HostWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (GetFileAttributesA(g_stopFile) != INVALID_FILE_ATTRIBUTES) {
                KillTimer(window, 1);
                ReportChild(window);
                DestroyWindow(window);
            } else if (GetTickCount() - g_startTicks > 120000) {
                g_exitCode = 3;
                DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY: PostQuitMessage(g_exitCode); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: preview-host STOPFILE\n");
        return 2;
    }
    g_stopFile = argv[1];
    g_startTicks = GetTickCount();

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = HostWndProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Green shows wherever the saver's child has not drawn.
    windowClass.hbrBackground = CreateSolidBrush(RGB(0, 160, 0));
    windowClass.lpszClassName = "preview-host";
    if (!RegisterClassA(&windowClass)) return 1;

    // A popup without a frame: the window rectangle is the client area, so the
    // child, which takes the parent's window rectangle, covers it exactly.
    HWND window = CreateWindowExA(0, "preview-host", "preview", WS_POPUP | WS_VISIBLE, 100, 100,
                                  200, 150, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    UpdateWindow(window);
    SetTimer(window, 1, 50, nullptr);

    printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
    fflush(stdout);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    printf("destroyed\n");
    fflush(stdout);
    return static_cast<int>(message.wParam);
}
