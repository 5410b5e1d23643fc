// USER's small calls: screen metrics, the cursor, the message box and the
// input-method switch, and (in the test package only) the reset that takes
// the whole group back to process start.
#include "user/user_internal.h"

#include <string.h>

#include <string>

namespace {

// The cursor is shown while the display count is 0 or more.
int g_cursorCount = 0;
bool g_imeEnabled = true;

// The shared arrow cursor: a system cursor is never destroyed, so any stable
// non-null handle serves.
struct CursorObject {
    int unused;
} g_arrowCursor;

constexpr uintptr_t kArrowId = 32512;  // IDC_ARROW

}  // namespace

#ifdef REDCLOCK_TEST_PACKAGE
namespace user {

void ResetMisc() {
    g_cursorCount = 0;
    g_imeEnabled = true;
}

void ResetAll() {
    ResetWindows();
    ResetQueue();
    ResetMisc();
}

}  // namespace user
#endif

namespace layer {

int CursorDisplayCount() { return g_cursorCount; }
#ifdef REDCLOCK_TEST_PACKAGE
bool ImeEnabled() { return g_imeEnabled; }
#endif

}  // namespace layer

int WINAPI GetSystemMetrics(int nIndex) {
    layer::Record("GetSystemMetrics", nIndex);
    if (!backend::Open()) return 0;
    int width = 0, height = 0;
    backend::ScreenSize(&width, &height);
    switch (nIndex) {
        case SM_CXSCREEN: return width;
        case SM_CYSCREEN: return height;
        default: return 0;
    }
}

// Where the position cannot be had the point is left as it was.
BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    layer::Record("GetCursorPos", layer::H(lpPoint));
    if (!lpPoint || !backend::Open()) return FALSE;
    POINT p;
    if (!backend::CursorPos(&p)) return FALSE;
    *lpPoint = p;
    return TRUE;
}

// Only the system's arrow is known; every other cursor fails to load.
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    layer::Record("LoadCursorA", layer::H(hInstance),
                  static_cast<int64_t>(reinterpret_cast<uintptr_t>(lpCursorName)));
    if (hInstance == nullptr && reinterpret_cast<uintptr_t>(lpCursorName) == kArrowId)
        return reinterpret_cast<HCURSOR>(&g_arrowCursor);
    return nullptr;
}

// Returns the new display count. The backend hears of it only when the count
// crosses between -1 and 0, the one step that changes what is on the screen.
int WINAPI ShowCursor(BOOL bShow) {
    layer::Record("ShowCursor", bShow);
    int previous = g_cursorCount;
    g_cursorCount += bShow ? 1 : -1;
    if ((previous >= 0) != (g_cursorCount >= 0)) backend::SetCursorVisible(g_cursorCount >= 0);
    return g_cursorCount;
}

// Modal: the backend's box runs until it is closed. The bytes of the record
// are the text and the caption with a zero byte between them.
int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    std::string bytes = lpText ? lpText : "";
    bytes.push_back('\0');
    if (lpCaption) bytes += lpCaption;
    layer::RecordText("MessageBoxA", bytes.data(), static_cast<int>(bytes.size()), layer::H(hWnd),
                      layer::H(lpText), layer::H(lpCaption), uType);
    // The backend decides what a box is without a display (the X11 one still
    // writes the text to stderr). A null caption shows the platform's
    // default, "Error".
    return backend::MessageBox(user::ToId(hWnd), lpText ? lpText : "",
                               lpCaption ? lpCaption : "Error", uType);
}

// Returns the state before the call.
BOOL WINAPI WINNLSEnableIME(HWND hWnd, BOOL bEnable) {
    layer::Record("WINNLSEnableIME", layer::H(hWnd), bEnable);
    bool previous = g_imeEnabled;
    g_imeEnabled = bEnable != FALSE;
    return previous ? TRUE : FALSE;
}
