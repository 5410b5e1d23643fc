// USER painting: the update region, the paint bracket (BeginPaint, EndPaint,
// the erase), and the window DCs that GetDC and BeginPaint hand out and that
// ReleaseDC and EndPaint take back.
#include "gdi/gdi_internal.h"
#include "user/user_internal.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<HDC> g_windowDcs;  // handed out by GetDC and BeginPaint

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The update region is kept as its bounding box: every invalidation the
// program makes covers the whole client area anyway.
RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

HDC TrackDc(HDC dc) {
    if (dc) g_windowDcs.push_back(dc);
    return dc;
}

bool ReleaseTracked(HDC dc) {
    auto it = std::find(g_windowDcs.begin(), g_windowDcs.end(), dc);
    if (it == g_windowDcs.end()) return false;
    g_windowDcs.erase(it);
    layer::ReleaseWindowDC(dc);
    return true;
}

}  // namespace

namespace user {

// GDI's clip of one box by another; nothing left is the empty rectangle.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r;
    if (!gdi::ClipBox(a.left, a.top, a.right, a.bottom, b, &r)) return RECT{0, 0, 0, 0};
    return r;
}

void AddUpdate(Window* w, const RECT* rect, bool erase) {
    RECT client = ClientRectOf(*w);
    RECT r = rect ? Intersect(*rect, client) : client;
    if (IsEmpty(r)) return;
    w->update = w->hasUpdate ? Union(w->update, r) : r;
    w->hasUpdate = true;
    if (erase) w->erase = true;
}

// The paint DC is clipped to the update region and to what the parents let
// through; the region is valid again once BeginPaint has taken it. The erase
// message goes through the window procedure, so a program that hands it to
// DefWindowProcA gets the class brush (or, with none, nothing at all).
HDC BeginPaintFor(uint32_t id, LPPAINTSTRUCT ps) {
    Window* w = Find(id);
    if (!w || !ps) return nullptr;
    RECT update = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
    bool erase = w->hasUpdate && w->erase;
    w->hasUpdate = false;
    w->erase = false;
    w->update = RECT{0, 0, 0, 0};
    RECT clip = Intersect(update, VisibleClient(*w));
    HDC dc = TrackDc(layer::CreateWindowDC(id, w->width, w->height, &clip));
    bool erased = false;
    if (erase && dc) erased = Send(id, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
    memset(ps, 0, sizeof *ps);
    ps->hdc = dc;
    ps->fErase = (erase && !erased) ? TRUE : FALSE;  // still to be erased by the program
    ps->rcPaint = clip;
    return dc;
}

BOOL EndPaintFor(const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) ReleaseTracked(ps->hdc);
    return TRUE;
}

// With a class brush the background is filled with it; without one erasing
// paints nothing and reports that nothing was erased.
LRESULT EraseBackground(const Window& w, HDC dc) {
    if (!w.background || !dc) return 0;
    HGDIOBJ previous = SelectObject(dc, w.background);
    PatBlt(dc, 0, 0, w.width, w.height, PATCOPY);
    SelectObject(dc, previous);
    return 1;
}

#ifdef REDCLOCK_TEST_PACKAGE
void ReleaseWindowDcs() {
    while (!g_windowDcs.empty()) ReleaseTracked(g_windowDcs.back());
}
#endif

}  // namespace user

// ---- Calls from the backends -------------------------------------------------

namespace layer {

void AddUpdateRect(uint32_t window, const RECT& rect) {
    user::Window* w = user::Find(window);
    if (w && !w->destroying) user::AddUpdate(w, &rect, true);
}

}  // namespace layer

// ---- The calls ----------------------------------------------------------------

// A null window invalidates every window of ours.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    if (lpRect)
        layer::Record("InvalidateRect", layer::H(hWnd), layer::H(lpRect), bErase, lpRect->left,
                      lpRect->top, lpRect->right, lpRect->bottom);
    else
        layer::Record("InvalidateRect", layer::H(hWnd), 0, bErase);
    if (!hWnd) {
        for (int i = 0; i < user::WindowCount(); ++i) {
            user::Window* w = user::WindowAt(i);
            if (!w->destroying) user::AddUpdate(w, lpRect, bErase != FALSE);
        }
        return TRUE;
    }
    user::Window* w = user::Find(user::ToId(hWnd));
    if (!w) return FALSE;
    if (!w->destroying) user::AddUpdate(w, lpRect, bErase != FALSE);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    layer::Record("BeginPaint", layer::H(hWnd), layer::H(lpPaint));
    return user::BeginPaintFor(user::ToId(hWnd), lpPaint);
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
    layer::Record("EndPaint", layer::H(hWnd), layer::H(lpPaint));
    return user::EndPaintFor(lpPaint);
}

// A window DC covers the client area, clipped to what the parents let
// through; the null window's DC covers the whole screen.
HDC WINAPI GetDC(HWND hWnd) {
    layer::Record("GetDC", layer::H(hWnd));
    uint32_t id = user::ToId(hWnd);
    if (!hWnd) {
        if (!backend::Open()) return nullptr;
        int width = 0, height = 0;
        backend::ScreenSize(&width, &height);
        return TrackDc(layer::CreateWindowDC(0, width, height, nullptr));
    }
    if (const user::Window* w = user::Find(id)) {
        RECT visible = user::VisibleClient(*w);
        RECT client = user::ClientRectOf(*w);
        bool whole = memcmp(&visible, &client, sizeof visible) == 0;
        return TrackDc(layer::CreateWindowDC(id, w->width, w->height, whole ? nullptr : &visible));
    }
    RECT foreign;
    if (!user::ForeignClient(id, &foreign)) return nullptr;
    return TrackDc(layer::CreateWindowDC(id, foreign.right - foreign.left,
                                         foreign.bottom - foreign.top, nullptr));
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    layer::Record("ReleaseDC", layer::H(hWnd), layer::H(hDC));
    return ReleaseTracked(hDC) ? 1 : 0;
}
