// USER windows: classes, creation and destruction, visibility, geometry and
// the default window procedure. The update region, the paint bracket and the
// window DCs are user_paint.cpp's.
#include "kernel/kernel_internal.h"
#include "user/user_internal.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct WindowClass {
    ATOM atom;
    std::string name;
    WNDCLASSA fields;
};

// The creation parameters that WM_NCCREATE and WM_CREATE carry in lParam, in
// the platform's CREATESTRUCTA field order.
struct CreateParams {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// Registered class atoms come from the range the platform uses for them.
constexpr ATOM kFirstClassAtom = 0xC000;

std::vector<WindowClass> g_classes;
ATOM g_nextAtom = kFirstClassAtom;
std::vector<user::Window> g_windows;  // in creation order

bool IsAtom(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// Class names compare without regard to ASCII case, as on the platform.
bool SameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

const WindowClass* FindClass(LPCSTR name) {
    if (!name) return nullptr;
    for (const WindowClass& c : g_classes) {
        if (IsAtom(name) ? c.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                         : SameName(c.name.c_str(), name))
            return &c;
    }
    return nullptr;
}

// Our windows have no border, so the client origin is the window origin.
POINT ScreenOrigin(const user::Window& w) {
    POINT own = {w.x, w.y};
    if (w.parent == 0) return own;
    if (w.foreignParent) {
        RECT pc;
        if (!user::ForeignClient(w.parent, &pc)) return own;
        return POINT{pc.left + w.x, pc.top + w.y};
    }
    const user::Window* p = user::Find(w.parent);
    if (!p) return own;
    POINT o = ScreenOrigin(*p);
    return POINT{o.x + w.x, o.y + w.y};
}

std::vector<uint32_t> ChildrenOf(uint32_t id) {
    std::vector<uint32_t> children;
    for (const user::Window& w : g_windows)
        if (w.parent == id && !w.foreignParent) children.push_back(w.id);
    return children;
}

// A window that becomes visible needs all of it painted, and so do the
// children that it brings onto the screen with it.
void InvalidateShown(uint32_t id) {
    user::Window* w = user::Find(id);
    if (!w || !user::IsShown(*w)) return;
    user::AddUpdate(w, nullptr, true);
    for (uint32_t child : ChildrenOf(id)) InvalidateShown(child);
}

void Remove(uint32_t id) {
    g_windows.erase(std::remove_if(g_windows.begin(), g_windows.end(),
                                   [id](const user::Window& w) { return w.id == id; }),
                    g_windows.end());
}

// WM_DESTROY goes to the window first, then to each child as it is
// destroyed; WM_NCDESTROY comes last, after the children are gone. The
// window's timers and queued messages go with it. `nativeGone`: the native
// window has already gone (or goes with its destroyed parent), so the backend
// is not asked to destroy it.
bool DestroyTree(uint32_t id, bool nativeGone) {
    user::Window* w = user::Find(id);
    if (!w || w->destroying) return false;
    w->destroying = true;
    w->hasUpdate = false;
    user::ForgetWindowMessages(id);
    user::Send(id, WM_DESTROY, 0, 0);
    for (uint32_t child : ChildrenOf(id)) DestroyTree(child, true);
    user::Send(id, WM_NCDESTROY, 0, 0);
    user::ForgetWindowMessages(id);
    if (!nativeGone) backend::DestroyNativeWindow(id);
    Remove(id);
    return true;
}

int ResolveShowCommand(int command) {
    if (command != SW_SHOWDEFAULT) return command;
    WORD launcher;
    if (kernel::StartupShowCommand(&launcher) && launcher != SW_SHOWDEFAULT) return launcher;
    return SW_SHOWNORMAL;
}

// Every command other than SW_HIDE shows the window; the subset knows no
// minimised or maximised state.
BOOL ShowImpl(uint32_t id, int command) {
    user::Window* w = user::Find(id);
    if (!w) return FALSE;
    bool show = ResolveShowCommand(command) != SW_HIDE;
    bool was = w->visible;
    if (show == was) return was ? TRUE : FALSE;
    user::Send(id, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    w = user::Find(id);
    if (!w || w->destroying) return was ? TRUE : FALSE;
    w->visible = show;
    backend::ShowNativeWindow(id, show);
    if (show) InvalidateShown(id);
    return was ? TRUE : FALSE;
}

uint32_t CreateImpl(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parentHandle, HMENU menu, HINSTANCE instance,
                    LPVOID param) {
    const WindowClass* cls = FindClass(className);
    if (!cls) return 0;
    user::Window window = {};
    window.proc = cls->fields.lpfnWndProc;
    window.background = cls->fields.hbrBackground;
    window.cursor = cls->fields.hCursor;
    if (style & WS_CHILD) {
        // A child needs a parent that exists: one of ours, or a foreign
        // window the backend can find. Nothing is sent otherwise.
        window.parent = user::ToId(parentHandle);
        if (window.parent == 0) return 0;
        const user::Window* p = user::Find(window.parent);
        if (p) {
            if (p->destroying) return 0;
        } else {
            RECT a, b;
            if (!backend::ForeignWindowGeometry(window.parent, &a, &b)) return 0;
            window.foreignParent = true;
        }
    }
    if (!backend::Open()) return 0;
    window.style = style;
    window.x = x;
    window.y = y;
    window.width = std::max(width, 0);
    window.height = std::max(height, 0);
    // The subset's top-level windows are the saver's full-screen popups: the
    // platform's framed overlapped windows have no counterpart here.
    backend::WindowKind kind = (style & WS_CHILD) ? backend::kChild : backend::kFullScreen;
    window.id = backend::CreateNativeWindow(kind, window.parent, x, y, window.width, window.height);
    if (window.id == 0 || user::Find(window.id)) return 0;
    g_windows.push_back(window);
    uint32_t id = window.id;

    CreateParams cp = {
        param,      instance,  menu,   parentHandle, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    LPARAM lp = reinterpret_cast<LPARAM>(&cp);
    if (!user::Send(id, WM_NCCREATE, 0, lp)) {
        user::ForgetWindowMessages(id);
        backend::DestroyNativeWindow(id);
        Remove(id);
        return 0;
    }
    if (!user::Find(id)) return 0;
    // WM_CREATE answered with -1 refuses the window: it is destroyed again.
    if (user::Send(id, WM_CREATE, 0, lp) == -1) {
        DestroyTree(id, false);
        return 0;
    }
    const user::Window* created = user::Find(id);
    if (!created || created->destroying) return 0;
    if (style & WS_VISIBLE) ShowImpl(id, SW_SHOW);
    return id;
}

std::string CreateBytes(LPCSTR className, LPCSTR windowName) {
    std::string bytes = (className && !IsAtom(className)) ? className : "";
    bytes.push_back('\0');
    if (windowName) bytes += windowName;
    return bytes;
}

}  // namespace

namespace user {

Window* Find(uint32_t id) {
    if (id == 0) return nullptr;
    for (Window& w : g_windows)
        if (w.id == id) return &w;
    return nullptr;
}

LRESULT Send(uint32_t id, UINT message, WPARAM wParam, LPARAM lParam) {
    const Window* w = Find(id);
    if (!w || !w->proc) return 0;
    WNDPROC proc = w->proc;
    return proc(ToHwnd(id), message, wParam, lParam);
}

bool IsShown(const Window& window) {
    const Window* w = &window;
    while (w) {
        if (!w->visible || w->destroying) return false;
        if (w->parent == 0 || w->foreignParent) return true;
        w = Find(w->parent);
    }
    return false;
}

int WindowCount() { return static_cast<int>(g_windows.size()); }
Window* WindowAt(int index) { return &g_windows[static_cast<size_t>(index)]; }

bool ForeignClient(uint32_t id, RECT* screenClient) {
    RECT window, client;
    if (id == 0 || !backend::ForeignWindowGeometry(id, &window, &client)) return false;
    *screenClient = RECT{window.left + client.left, window.top + client.top,
                         window.left + client.right, window.top + client.bottom};
    return true;
}

RECT VisibleClient(const Window& w) {
    RECT visible = user::ClientRectOf(w);
    int ox = 0, oy = 0;  // the window's origin in the current ancestor's client area
    const Window* cur = &w;
    while (cur && cur->parent != 0) {
        ox += cur->x;
        oy += cur->y;
        int pw, ph;
        if (cur->foreignParent) {
            if (!backend::ForeignClientSize(cur->parent, &pw, &ph)) break;
        } else {
            const Window* p = Find(cur->parent);
            if (!p) break;
            pw = p->width;
            ph = p->height;
        }
        visible = user::Intersect(visible, RECT{-ox, -oy, pw - ox, ph - oy});
        cur = cur->foreignParent ? nullptr : Find(cur->parent);
    }
    return visible;
}

#ifdef REDCLOCK_TEST_PACKAGE
void ResetWindows() {
    ReleaseWindowDcs();
    g_windows.clear();
    g_classes.clear();
    g_nextAtom = kFirstClassAtom;
}
#endif

}  // namespace user

// ---- Calls from the backends -------------------------------------------------

namespace layer {

void NativeWindowDestroyed(uint32_t window) { DestroyTree(window, true); }

}  // namespace layer

// ---- The calls ----------------------------------------------------------------

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    if (!lpWndClass) {
        layer::Record("RegisterClassA", 0);
        return 0;
    }
    const WNDCLASSA& c = *lpWndClass;
    const char* name = (c.lpszClassName && !IsAtom(c.lpszClassName)) ? c.lpszClassName : "";
    layer::RecordText("RegisterClassA", name, static_cast<int>(strlen(name)), layer::H(lpWndClass),
                      c.style, reinterpret_cast<int64_t>(c.lpfnWndProc), c.cbClsExtra, c.cbWndExtra,
                      layer::H(c.hInstance), layer::H(c.hIcon), layer::H(c.hCursor),
                      layer::H(c.hbrBackground), layer::H(c.lpszMenuName),
                      layer::H(c.lpszClassName));
    if (!c.lpfnWndProc || name[0] == '\0' || FindClass(name)) return 0;
    if (g_nextAtom == 0) return 0;  // the atom range is used up
    WindowClass entry = {g_nextAtom++, name, c};
    entry.fields.lpszClassName = nullptr;  // the copy in `name` is the one kept
    g_classes.push_back(entry);
    return entry.atom;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
    // The bytes are the class name and the title, a zero byte between them.
    if (layer::Observed()) {
        std::string bytes = CreateBytes(lpClassName, lpWindowName);
        layer::RecordText("CreateWindowExA", bytes.data(), static_cast<int>(bytes.size()),
                          dwExStyle, layer::H(lpClassName), layer::H(lpWindowName), dwStyle, X, Y,
                          nWidth, nHeight, layer::H(hWndParent), layer::H(hMenu),
                          layer::H(hInstance), layer::H(lpParam));
    }
    return user::ToHwnd(CreateImpl(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth,
                                   nHeight, hWndParent, hMenu, hInstance, lpParam));
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    layer::Record("DestroyWindow", layer::H(hWnd));
    return DestroyTree(user::ToId(hWnd), false) ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    layer::Record("IsWindow", layer::H(hWnd));
    uint32_t id = user::ToId(hWnd);
    if (user::Find(id)) return TRUE;
    RECT a, b;
    return (id != 0 && backend::ForeignWindowGeometry(id, &a, &b)) ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    layer::Record("ShowWindow", layer::H(hWnd), nCmdShow);
    return ShowImpl(user::ToId(hWnd), nCmdShow);
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    layer::Record("UpdateWindow", layer::H(hWnd));
    uint32_t id = user::ToId(hWnd);
    const user::Window* w = user::Find(id);
    if (!w) return FALSE;
    if (w->hasUpdate && user::IsShown(*w)) user::Send(id, WM_PAINT, 0, 0);
    return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    layer::Record("DefWindowProcA", layer::H(hWnd), Msg, static_cast<int64_t>(wParam), lParam);
    uint32_t id = user::ToId(hWnd);
    const user::Window* w = user::Find(id);
    switch (Msg) {
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyTree(id, false); return 0;
        case WM_ERASEBKGND: return w ? user::EraseBackground(*w, reinterpret_cast<HDC>(wParam)) : 0;
        case WM_PAINT: {
            // A window that leaves painting to the default still gets its
            // update region validated, or WM_PAINT would never stop coming.
            PAINTSTRUCT ps;
            if (user::BeginPaintFor(id, &ps)) user::EndPaintFor(&ps);
            return 0;
        }
        case WM_SETCURSOR:
            // In the client area (HTCLIENT, 1) the class cursor is the one
            // shown, and the message counts as handled.
            return (w && w->cursor && (lParam & 0xFFFF) == 1) ? TRUE : FALSE;
        default: return 0;
    }
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    layer::Record("GetWindowRect", layer::H(hWnd), layer::H(lpRect));
    if (!lpRect) return FALSE;
    uint32_t id = user::ToId(hWnd);
    if (const user::Window* w = user::Find(id)) {
        POINT o = ScreenOrigin(*w);
        *lpRect = RECT{o.x, o.y, o.x + w->width, o.y + w->height};
        return TRUE;
    }
    RECT window, client;
    if (id == 0 || !backend::ForeignWindowGeometry(id, &window, &client)) return FALSE;
    *lpRect = window;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    layer::Record("GetClientRect", layer::H(hWnd), layer::H(lpRect));
    if (!lpRect) return FALSE;
    uint32_t id = user::ToId(hWnd);
    if (const user::Window* w = user::Find(id)) {
        *lpRect = user::ClientRectOf(*w);
        return TRUE;
    }
    RECT client;
    if (!user::ForeignClient(id, &client)) return FALSE;
    *lpRect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}
