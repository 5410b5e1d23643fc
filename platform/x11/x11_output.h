// The choice of the rectangle that the X11 backend treats as the screen: the
// primary output's, as the RandR extension reports the outputs. Free of
// Xlib's headers and of any request, so that the rule runs on a list that a
// test writes as well as on the one read from the server.
#pragma once

namespace x11 {

// A rectangle in root-window coordinates.
struct ScreenArea {
    int x, y;
    int width, height;
};

// One output as RandR reports it, with the CRTC that drives it.
struct OutputCrtc {
    bool primary;       // the output the server names as primary
    bool hasCrtc;       // it drives a CRTC (connected and switched on)
    int x, y;           // the CRTC's position in the root window
    int width, height;  // the CRTC's size, rotation already applied
    int rotation;       // the CRTC's rotation in degrees (0, 90, 180, 270)
};

// The primary output's CRTC rectangle where there is one of some size;
// otherwise the whole root window (rootWidth x rootHeight at the origin).
ScreenArea PrimaryArea(const OutputCrtc* outputs, int count, int rootWidth, int rootHeight);

}  // namespace x11
