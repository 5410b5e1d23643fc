// The face checks on screenshots: the layout rule, the dial's outline sampled
// around its circle, the pixels outside the client area.
#include "face_checks.h"

#include <stdio.h>

#include <cmath>

namespace {

bool ColourNear(const Picture& picture, int x, int y, uint32_t colour) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (PixelAt(picture, x + dx, y + dy) == colour) return true;
    return false;
}

}  // namespace

Dial DialFor(int originX, int originY, int width, int height) {
    int cx = width / 2, cy = height / 2;
    return Dial{originX + cx, originY + cy, (cx < cy ? cx : cy) - 10};
}

bool RedNear(const Picture& picture, int x, int y) { return ColourNear(picture, x, y, kRed); }

bool WhiteNear(const Picture& picture, int x, int y) { return ColourNear(picture, x, y, kWhite); }

// The dial's box runs from centre - R to centre + R with the right and bottom
// edges exclusive, so its pixels span [c - R, c + R - 1]: the outline's
// middle is half a pixel up and left of the centre, its radius R - 1/2. The
// date label's white box is drawn last, over the dial.
int DialHits(const Picture& picture, const Dial& dial, int* covered) {
    int hits = 0;
    if (covered) *covered = 0;
    const double middleX = dial.cx - 0.5, middleY = dial.cy - 0.5, radius = dial.radius - 0.5;
    for (int degree = 0; degree < 360; degree += 5) {
        double angle = degree * M_PI / 180.0;
        int x = static_cast<int>(std::lround(middleX + radius * std::cos(angle)));
        int y = static_cast<int>(std::lround(middleY + radius * std::sin(angle)));
        if (RedNear(picture, x, y))
            ++hits;
        else if (covered && WhiteNear(picture, x, y))
            ++*covered;
    }
    return hits;
}

bool DialDrawn(const Picture& picture, const void* context) {
    const Dial& dial = *static_cast<const Dial*>(context);
    int covered = 0;
    int hits = DialHits(picture, dial, &covered);
    return hits >= 60 && hits + covered == 72;
}

std::string StrayPixelOutside(const Picture& picture, int x, int y, int width, int height,
                              int border, uint32_t borderColour) {
    int left = x + border, top = y + border;
    for (int py = 0; py < picture.height; ++py)
        for (int px = 0; px < picture.width; ++px) {
            bool inside = px >= left && px < left + width && py >= top && py < top + height;
            bool inOuter =
                px >= x && px < left + width + border && py >= y && py < top + height + border;
            uint32_t expected = inOuter ? borderColour : kBlack;
            if (!inside && PixelAt(picture, px, py) != expected) {
                char text[80];
                snprintf(text, sizeof text, "pixel (%d, %d) is %06x", px, py,
                         PixelAt(picture, px, py));
                return text;
            }
        }
    return "";
}
