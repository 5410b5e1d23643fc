// The X11 backend's windows: creation of each kind (full screen:
// override-redirect on the primary output; dialog: on the primary output,
// left to the window manager; child: inside a parent of ours or a foreign
// one), the map that paints a window black, the cursor our windows show, and
// the release of a window's resources.
#include "x11/x11_cursor.h"
#include "x11/x11_host.h"
#include "x11/x11_internal.h"

#include "layer_internal.h"

#include <X11/cursorfont.h>
#include <string.h>

namespace {

// This file's parts of the record, by shorter names.
x11::NativeWindow (&g_windows)[x11::kMaxWindows] = x11::g_backend.windows;
x11::Cursors& g_cursors = x11::g_backend.cursors;

const long kEventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                        ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
// Inside a host the host owns input: with no key, button or motion event
// selected on our window, X hands them on to the host window behind it.
const long kHostedEventMask = ExposureMask | StructureNotifyMask;

x11::NativeWindow* FreeSlot() {
    for (x11::NativeWindow& window : g_windows)
        if (window.id == 0) return &window;
    return nullptr;
}

Cursor BlankCursor(Display* display) {
    if (!g_cursors.blank) g_cursors.blank = x11::CreateBlankCursor(display, x11::Root());
    return g_cursors.blank;
}

Cursor ArrowCursor(Display* display) {
    if (!g_cursors.arrow) g_cursors.arrow = XCreateFontCursor(display, XC_left_ptr);
    return g_cursors.arrow;
}

void ReleaseWindow(Display* display, x11::NativeWindow* window) {
    x11::ForgetGrabs(display, window->id);
    x11::FreeImage(display, window);
    if (window->gc && display) XFreeGC(display, window->gc);
    memset(window, 0, sizeof *window);
}

// Maps the window. Where nothing was presented to it since its copy was made
// zeroed (black) and the visual has no alpha to set, it is mapped with the
// visual's black as its background: the server paints the window black as
// it maps it, which is what the copy holds, so the window shows the copy and the first frame sends
// only what is not black. The server paints while the first frame is being
// drawn. The background is None again at once: a later expose is left as it
// is until the frame arrives rather than flashing black first. Parts the map
// leaves unpainted (covered, or the parent unmapped) are exposed later, after
// that request, and sent then.
void MapPainted(Display* display, x11::NativeWindow* window) {
    bool black = window->shown && !window->presented && window->format.fillBits == 0;
    if (black) XSetWindowBackground(display, window->id, x11::VisualPixel(display, window, 0));
    XMapRaised(display, window->id);
    if (!black) return;
    // The map's own expose comes with an earlier serial than this request.
    window->wholeSentSerial = NextRequest(display);
    XSetWindowBackgroundPixmap(display, window->id, None);
    present::MarkShown(window->shown);
}

Window CreateXWindow(Display* display, backend::WindowKind kind, uint32_t parent, int x, int y,
                     int width, int height) {
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    // Background None: the server paints nothing under our frames, so an
    // expose never flashes a background before the frame arrives.
    attributes.background_pixmap = None;
    attributes.border_pixel = BlackPixel(display, x11::ScreenNumber());
    attributes.event_mask = x11::Hosted() ? kHostedEventMask : kEventMask;
    // Hosted: cursor None, so the host's own (a screen locker's blank one) shows.
    attributes.cursor = x11::Hosted() ? None : x11::CurrentCursor();
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask | CWCursor;
    Window under = parent;
    if (kind != backend::kChild) {
        int originX = 0, originY = 0;
        x11::PrimaryOrigin(&originX, &originY);
        x += originX;
        y += originY;
        under = x11::Root();
    }
    // A full-screen window, and a child drawn on the root in hosted mode, are
    // top-level windows that no window manager may frame or move; a dialog
    // is left to the window manager.
    if (kind == backend::kFullScreen || (x11::Hosted() && parent == x11::Root())) {
        attributes.override_redirect = True;
        mask |= CWOverrideRedirect;
    }
    // The child takes its parent's depth and visual, whatever they are; the
    // pixel path reads them back below.
    return XCreateWindow(display, under, x, y, static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                         CopyFromParent, mask, &attributes);
}

}  // namespace

namespace x11 {

void SetClassHint(Display* display, unsigned long id) {
    XClassHint hint;
    char name[] = "redclock";
    char cls[] = "Redclock";
    hint.res_name = name;
    hint.res_class = cls;
    XSetClassHint(display, id, &hint);
}

NativeWindow* FindWindow(Window id) {
    if (id == 0) return nullptr;
    for (NativeWindow& window : g_windows)
        if (window.id == id) return &window;
    return nullptr;
}

void ForgetWindow(Window id) {
    NativeWindow* window = FindWindow(id);
    if (window) ReleaseWindow(Conn(), window);
}

void NoteExposed(Window id, const RECT& rect, unsigned long serial) {
    NativeWindow* window = FindWindow(id);
    // The expose that mapping the window brings arrives after the first
    // frame went out whole: sending it all again would double the first
    // frame's cost.
    if (window && window->shown && serial < window->wholeSentSerial) return;
    if (window && window->shown) present::MarkLost(window->shown, rect);
}

void ReleaseAllWindows() {
    for (NativeWindow& window : g_windows)
        if (window.id) ReleaseWindow(Conn(), &window);
}

Cursor CurrentCursor() {
    Display* display = Conn();
    if (!display) return None;
    return layer::CursorDisplayCount() < 0 ? BlankCursor(display) : ArrowCursor(display);
}

}  // namespace x11

namespace backend::x11b {

uint32_t CreateNativeWindow(WindowKind kind, uint32_t parent, int x, int y, int width, int height) {
    if (!Open()) return 0;
    if ((kind == kChild) != (parent != 0)) return 0;
    Display* display = x11::Conn();
    x11::NativeWindow* slot = FreeSlot();
    if (!display || !slot) return 0;
    // X has no empty windows, and its sizes are 16-bit.
    width = width < 1 ? 1 : (width > 32767 ? 32767 : width);
    height = height < 1 ? 1 : (height > 32767 ? 32767 : height);
    x11::BeginTrap();
    Window id = CreateXWindow(display, kind, parent, x, y, width, height);
    // The GC is made inside the trap: a host may destroy its window, and
    // ours with it, at any moment after the round trip below, and a GC made
    // then would fail, and its later changes and its free with it. A GC
    // made now outlives the window it was made for.
    GC gc = XCreateGC(display, id, 0, nullptr);
    XWindowAttributes attributes;
    Status known = XGetWindowAttributes(display, id, &attributes);
    int error = x11::EndTrapAnswered();
    if (error != 0 || !known) {
        // A parent that names no window, or one we can't draw in.
        if (x11::Conn()) {
            x11::BeginTrap();
            XFreeGC(display, gc);
            XDestroyWindow(display, id);
            x11::EndTrap();
        }
        return 0;
    }
    if (kind != kChild) x11::SetClassHint(display, id);
    memset(slot, 0, sizeof *slot);
    slot->id = id;
    slot->fullScreen = kind == kFullScreen;
    slot->width = width;
    slot->height = height;
    slot->visual = attributes.visual;
    slot->depth = attributes.depth;
    slot->colormap = attributes.colormap;
    slot->gc = gc;
    XFlush(display);
    return static_cast<uint32_t>(id);
}

void ShowNativeWindow(uint32_t id, bool visible) {
    Display* display = x11::Conn();
    x11::NativeWindow* window = x11::FindWindow(id);
    if (!display || !window) return;
    // The map is sent without a round trip, which would wait for the
    // server's painting. Only a child can go under us (with a foreign
    // parent), and the errors of its map's requests are then expected ones
    // (IsFrameError).
    bool trapped = !visible;
    if (trapped) x11::BeginTrap();
    if (visible) {
        // The image first: its segment's attach is a round trip.
        x11::EnsureImage(display, window);
        MapPainted(display, window);
    } else {
        x11::ForgetGrabs(display, id);
        XUnmapWindow(display, id);
    }
    if (trapped) x11::EndTrap();
    window->mapped = visible;
    // Override-redirect: the window is viewable once the server has read the
    // map, and the grabs follow it in the request order.
    if (visible && window->fullScreen) x11::GrabsFollowMap(id);
    XFlush(display);
}

void DestroyNativeWindow(uint32_t id) {
    x11::NativeWindow* window = x11::FindWindow(id);
    if (!window) return;  // already gone with its parent
    Display* display = x11::Conn();
    ReleaseWindow(display, window);
    if (!display) return;
    x11::BeginTrap();
    XDestroyWindow(display, id);
    x11::EndTrap();
}

void SetCursorVisible(bool visible) {
    Display* display = x11::Conn();
    if (!display || x11::Hosted()) return;  // the host's cursor is left alone
    Cursor cursor = visible ? ArrowCursor(display) : BlankCursor(display);
    x11::BeginTrap();
    for (x11::NativeWindow& window : g_windows)
        if (window.id) XDefineCursor(display, window.id, cursor);
    x11::EndTrap();
}

}  // namespace backend::x11b
