// The X11 backend's sends: a present's changed pixels as fills, points and
// puts (staged in the visual's format, or read from the direct format's copy
// or the layer's own pixels in place); and which errors of a frame's
// requests are expected ones.
#include "x11/x11_internal.h"

#include "gdi_services.h"
#include "growth.h"

#include <string.h>

#include <algorithm>

#include <vector>

namespace {

// This file's part of the record, by a shorter name.
x11::PresentScratch& g_scratch = x11::g_backend.present;

// Request codes of the frame's requests (the protocol headers clash with the
// layer's own BOOL): core PutImage, PolyFillRectangle and PolyPoint (a
// frame's changed pixels), MIT-SHM's PutImage;
// and of the map's: ChangeWindowAttributes (the background), ConfigureWindow
// (the raise), MapWindow.
const int kPutImageRequest = 72;
const int kPolyFillRectangleRequest = 70;
const int kPolyPointRequest = 64;
const int kShmPutImageMinor = 3;
const int kChangeWindowAttributesRequest = 2;
const int kMapWindowRequest = 8;
const int kConfigureWindowRequest = 12;

// A put of the copy as the private image of the direct format holds it, in
// place: Xlib sends the rectangle's rows from it.
void PutRect(Display* display, const x11::NativeWindow& window, const RECT& r) {
    unsigned w = static_cast<unsigned>(r.right - r.left),
             h = static_cast<unsigned>(r.bottom - r.top);
    XPutImage(display, window.id, window.gc, window.image, r.left, r.top, r.left, r.top, w, h);
}

// Where a present's source lies: the layer's pixels, the box's top-left
// corner at (x, y) of them.
struct SourceImage {
    const pixels::TileStore* pixels;
    int x, y;
    RECT box;
};

// The record's buffer holds at most this many pixels of a rectangle read
// out of tiles (1 MiB): a larger one (an expose of the whole window) goes in
// bands of rows.
constexpr size_t kBandPixels = size_t{1} << 18;

// Calls put(band) for bands of `r`'s rows that each fit the buffer, after
// read(band, pixels) has filled it with the band's pixels, a row of the
// band's width after another. Where the buffer cannot grow that far, a row at
// a time; where not even that, the window has lost the rest of `r`, which the
// next present sends.
template <typename Read, typename Put>
void InBands(x11::NativeWindow* window, const RECT& r, Read read, Put put) {
    const int w = r.right - r.left;
    int rows = std::max(1, static_cast<int>(kBandPixels / static_cast<size_t>(w)));
    std::vector<uint32_t>& pixels = g_scratch.rect;
    for (int top = r.top; top < r.bottom; top += rows) {
        RECT band = {r.left, top, r.right, std::min<LONG>(r.bottom, top + rows)};
        if (!layer::Resize(&pixels, static_cast<size_t>(w) * (band.bottom - band.top))) {
            rows = 1;
            band.bottom = top + 1;
            if (!layer::Resize(&pixels, static_cast<size_t>(w))) {
                present::MarkLost(window->shown, RECT{r.left, top, r.right, r.bottom});
                return;
            }
        }
        read(band, pixels.data());
        put(band, pixels.data());
    }
}

// A rectangle read from the layer's pixels into the record's buffer: in the
// direct format a core put of an image around it, which copies the pixels
// into the request and leaves the stage alone; otherwise converted through
// the stage.
void PutFromSource(Display* display, x11::NativeWindow* window, const SourceImage& source,
                   const RECT& r) {
    const int w = r.right - r.left;
    auto read = [&source, w](const RECT& band, uint32_t* pixels) {
        source.pixels->ReadRect(
            RECT{source.x + (band.left - source.box.left), source.y + (band.top - source.box.top),
                 source.x + (band.right - source.box.left),
                 source.y + (band.bottom - source.box.top)},
            pixels, w);
    };
    InBands(window, r, read, [display, window, w](const RECT& band, uint32_t* pixels) {
        if (!window->format.direct) {
            x11::PutStaged(display, window, band, pixels, w);
            return;
        }
        const unsigned h = static_cast<unsigned>(band.bottom - band.top);
        XImage* image =
            XCreateImage(display, window->visual, static_cast<unsigned>(window->depth), ZPixmap, 0,
                         reinterpret_cast<char*>(pixels), static_cast<unsigned>(w), h, 32, w * 4);
        if (!image) return;
        XPutImage(display, window->id, window->gc, image, 0, 0, band.left, band.top,
                  static_cast<unsigned>(w), h);
        image->data = nullptr;  // the record's
        XDestroyImage(image);
    });
}

// A rectangle of the copy, read out of its tiles, through the stage.
void PutCopy(Display* display, x11::NativeWindow* window, const RECT& r) {
    const int w = r.right - r.left;
    InBands(
        window, r,
        [window, w](const RECT& band, uint32_t* pixels) {
            present::ReadCopy(*window->shown, band, pixels, w);
        },
        [display, window, w](const RECT& band, uint32_t* pixels) {
            x11::PutStaged(display, window, band, pixels, w);
        });
}

// The GC's clip list stays from one frame to the next, where the next frame
// sets its own; a fill or a single put takes it off first.
void Unclip(Display* display, x11::NativeWindow* window) {
    if (!window->clipped) return;
    XSetClipMask(display, window->gc, None);
    window->clipped = false;
}

// Single pixels of one colour: the server draws points, each exactly its
// pixel, whatever the GC's line rules.
void SendDots(Display* display, x11::NativeWindow* windowState, const present::Send& send) {
    const x11::NativeWindow& window = *windowState;
    // Sized first and written through plain pointers: a push_back a point
    // stores the vector's end back into the global record each time, which
    // cost more than the copy itself at a hand's thousands of points.
    std::vector<XPoint>& points = g_scratch.points;
    const size_t count = send.dotEnd - send.dotBegin;
    if (!layer::Resize(&points, count)) {
        // The copy has them: the window gets the box in full next time.
        present::MarkLost(windowState->shown, send.rect);
        return;
    }
    const present::Dot* dot = window.shown->dots.data() + send.dotBegin;
    XPoint* point = points.data();
    for (size_t i = 0; i < count; ++i) point[i] = XPoint{dot[i].x, dot[i].y};
    XSetForeground(display, window.gc, x11::VisualPixel(display, windowState, send.pixel));
    XDrawPoints(display, window.id, window.gc, points.data(), static_cast<int>(count),
                CoordModeOrigin);
}

// Fills first, then the copies. Staged copies go one put each, so that the
// stage holds only their pixels. The direct format's private image is the
// copy itself: several copies go as one put of their bounding box through a
// clip list of them, two requests rather than one a rectangle, and the
// server still copies only the rectangles. Rectangles from the source go one
// put each, so that only their pixels are sent.
void SendAll(Display* display, x11::NativeWindow* windowState, const SourceImage& source) {
    const x11::NativeWindow& window = *windowState;
    const bool staged = window.stage.base != nullptr;
    std::vector<XRectangle>& clip = g_scratch.clip;
    clip.clear();
    RECT bounds = {0, 0, 0, 0};
    for (const present::Send& send : g_scratch.sends) {
        const RECT& r = send.rect;
        if (send.fill || send.fromSource || send.dots || staged) Unclip(display, windowState);
        if (send.dots) {
            SendDots(display, windowState, send);
            continue;
        }
        if (send.fill) {
            XSetForeground(display, window.gc, x11::VisualPixel(display, windowState, send.pixel));
            XFillRectangle(display, window.id, window.gc, r.left, r.top,
                           static_cast<unsigned>(r.right - r.left),
                           static_cast<unsigned>(r.bottom - r.top));
            continue;
        }
        if (send.fromSource) {
            PutFromSource(display, windowState, source, r);
            continue;
        }
        if (staged) {
            PutCopy(display, windowState, r);
            continue;
        }
        // A rectangle the clip list has no room for goes alone.
        if (!layer::Room(&clip, 1)) {
            Unclip(display, windowState);
            PutRect(display, window, r);
            continue;
        }
        bounds = clip.empty() ? r
                              : RECT{bounds.left < r.left ? bounds.left : r.left,
                                     bounds.top < r.top ? bounds.top : r.top,
                                     bounds.right > r.right ? bounds.right : r.right,
                                     bounds.bottom > r.bottom ? bounds.bottom : r.bottom};
        clip.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                  static_cast<unsigned short>(r.right - r.left),
                                  static_cast<unsigned short>(r.bottom - r.top)});
    }
    if (clip.size() == 1) {
        Unclip(display, windowState);
        PutRect(display, window, bounds);
    } else if (clip.size() > 1) {
        XSetClipRectangles(display, window.gc, 0, 0, clip.data(), static_cast<int>(clip.size()),
                           Unsorted);
        windowState->clipped = true;
        PutRect(display, window, bounds);
    }
}

}  // namespace

namespace x11 {

bool IsFrameError(const XErrorEvent& event) {
    if (event.error_code != BadDrawable && event.error_code != BadWindow) return false;
    switch (event.request_code) {
        case kPutImageRequest:
        case kPolyFillRectangleRequest:
        case kPolyPointRequest:
        case kChangeWindowAttributesRequest:
        case kMapWindowRequest:
        case kConfigureWindowRequest: return true;
        default: break;
    }
#ifdef REDCLOCK_HAVE_XSHM
    if (g_backend.shm.opcode >= 0 && event.request_code == g_backend.shm.opcode &&
        event.minor_code == kShmPutImageMinor)
        return true;
#endif
    return false;
}

}  // namespace x11

namespace backend::x11b {

void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const pixels::TileStore& pixels, int sourceX, int sourceY,
                   const present::Hint* hint) {
    Display* display = x11::Conn();
    x11::NativeWindow* window = x11::FindWindow(id);
    if (!display || !window) return;
    RECT box;
    if (!present::ClipToWindow(window->width, window->height, dstX, dstY, width, height, &sourceX,
                               &sourceY, &box))
        return;
    // Without a copy nothing is sent: the layer forgets what the windows
    // were sent, so that its next copy names everything.
    if (!x11::EnsureImage(display, window)) {
        layer::ForgetPresented();
        return;
    }
    window->presented = true;
    present::Update(window->shown, box, pixels, sourceX, sourceY, hint, &g_scratch.sends);
    const SourceImage source = {&pixels, sourceX, sourceY, box};
    const RECT all = {0, 0, window->width, window->height};
    const std::vector<present::Send>& sends = g_scratch.sends;
    if (!sends.empty() && sends[0].rect.left == all.left && sends[0].rect.top == all.top &&
        sends[0].rect.right == all.right && sends[0].rect.bottom == all.bottom)
        window->wholeSentSerial = NextRequest(display);
    // Not trapped and not synced: no round trip per frame. The window can be
    // destroyed by the server (with a foreign parent) before these requests
    // arrive; their errors are then expected and left unreported.
    SendAll(display, window, source);
    x11::Flush();
    // The grabs after the frame: their replies come once the server has
    // painted the map, which the frame, queued behind it, then follows at
    // once; and a refused grab's tries (up to a second) keep the clock off
    // the screen no longer.
    x11::TakeDueGrabs(display);
    if (!x11::Conn()) return;
    // After the flush: the server draws the frame while the copy is written
    // (a first frame's copy only once the grabs' replies told that the
    // server has painted: on a fresh server the pages of its framebuffer
    // and of the copy, both taken at once, cost each other time).
    present::FinishUpdate(window->shown, pixels, sourceX, sourceY);
}

}  // namespace backend::x11b
