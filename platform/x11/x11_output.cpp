// The primary output's rectangle (x11_output.h).
#include "x11/x11_output.h"

namespace x11 {

// RandR gives a CRTC's width and height as the rotated output shows them
// (a 1024 x 768 mode turned by 90 degrees is 768 wide), so they are taken as
// they come; the rotation never swaps them. A primary output that drives no
// CRTC, or one of no size, is switched off: the root window stands in, as it
// does where no output is primary (a server without RandR 1.3, Xvfb).
ScreenArea PrimaryArea(const OutputCrtc* outputs, int count, int rootWidth, int rootHeight) {
    const ScreenArea root = {0, 0, rootWidth, rootHeight};
    for (int i = 0; i < count; ++i) {
        const OutputCrtc& output = outputs[i];
        if (!output.primary) continue;
        if (!output.hasCrtc || output.width <= 0 || output.height <= 0) return root;
        return ScreenArea{output.x, output.y, output.width, output.height};
    }
    return root;
}

}  // namespace x11
