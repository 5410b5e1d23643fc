// The X11 backend's foreign windows: the geometry and client size of a
// window another client owns (a preview's parent, the host window), the
// sizes kept until the window's structure events tell of a change.
#include "x11/x11_internal.h"

namespace {

// The host is the layer's screen: its inside at the origin, no border, so a
// child that takes the window rectangle covers exactly the inside. The size
// is the one the run began with; the host must still exist, which its
// structure events (ours since the run began) tell without a round trip on
// every paint.
bool HostGeometry(RECT* windowRect, RECT* clientRect) {
    if (x11::HostGone()) return false;
    int width = 0, height = 0;
    x11::HostSize(&width, &height);
    *windowRect = RECT{0, 0, width, height};
    *clientRect = RECT{0, 0, width, height};
    return true;
}

}  // namespace

namespace x11 {

bool ForeignEvent(const XEvent& event) {
    for (ForeignSize& entry : g_backend.foreign.entries) {
        if (entry.id == 0 || entry.id != event.xany.window) continue;
        // Any structure event may mean a new size (a sent one too: asking
        // again costs only a round trip); the selection ends with the window.
        entry.id = 0;
        return true;
    }
    return false;
}

}  // namespace x11

namespace backend::x11b {

bool ForeignWindowGeometry(uint32_t id, RECT* windowRect, RECT* clientRect) {
    if (id == 0 || !Open()) return false;
    Display* display = x11::Conn();
    if (!display) return false;
    if (x11::Hosted() && id == x11::HostWindow()) return HostGeometry(windowRect, clientRect);
    XWindowAttributes attributes;
    Window child = 0;
    int rootX = 0, rootY = 0;
    x11::BeginTrap();
    Status found = XGetWindowAttributes(display, id, &attributes);
    // (0, 0) of a window is the top-left pixel inside its border.
    Bool sameScreen =
        found && XTranslateCoordinates(display, id, attributes.root, 0, 0, &rootX, &rootY, &child);
    int error = x11::EndTrapAnswered();
    if (!found || !sameScreen || error != 0) return false;
    int originX = 0, originY = 0;
    if (attributes.root == x11::Root()) x11::PrimaryOrigin(&originX, &originY);
    const int border = attributes.border_width;
    windowRect->left = rootX - border - originX;
    windowRect->top = rootY - border - originY;
    windowRect->right = windowRect->left + attributes.width + 2 * border;
    windowRect->bottom = windowRect->top + attributes.height + 2 * border;
    clientRect->left = border;
    clientRect->top = border;
    clientRect->right = border + attributes.width;
    clientRect->bottom = border + attributes.height;
    return true;
}

bool ForeignClientSize(uint32_t id, int* width, int* height) {
    if (id == 0 || !Open()) return false;
    Display* display = x11::Conn();
    if (!display) return false;
    if (x11::Hosted() && id == x11::HostWindow()) {
        if (x11::HostGone()) return false;
        x11::HostSize(width, height);
        return true;
    }
    x11::ForeignSizes& sizes = x11::g_backend.foreign;
    for (const x11::ForeignSize& entry : sizes.entries) {
        if (entry.id != id) continue;
        *width = entry.width;
        *height = entry.height;
        return true;
    }
    // Its structure events are asked for before its size, so that any change
    // after the answer is told.
    XWindowAttributes attributes;
    x11::BeginTrap();
    XSelectInput(display, id, StructureNotifyMask);
    Status found = XGetWindowAttributes(display, id, &attributes);
    int error = x11::EndTrapAnswered();
    if (!found || error != 0) return false;
    *width = attributes.width;
    *height = attributes.height;
    x11::ForeignSize* slot = nullptr;
    for (x11::ForeignSize& entry : sizes.entries)
        if (!slot && entry.id == 0) slot = &entry;
    if (!slot) {
        slot = &sizes.entries[sizes.next];
        sizes.next = (sizes.next + 1) % x11::kMaxForeign;
    }
    *slot = x11::ForeignSize{static_cast<Window>(id), attributes.width, attributes.height};
    return true;
}

}  // namespace backend::x11b
