// Damage tracking of the layer's bitmaps, so that the cost of a frame
// follows what was drawn rather than the size of the bitmap.
//
// A tracked bitmap's pixels are `base` everywhere except in the `drawn`
// spans. A fill of the whole bitmap with `base` rewrites only those spans; a
// fill with another value is left pending (the bitmap is logically all that
// value) until something other than another whole fill needs the pixels, so
// a fresh zeroed bitmap painted white and then black is never written at
// all. Where the spans grow past a limit the bitmap stops knowing, and the
// next whole fill writes every pixel.
//
// Each window remembers the serial of the last copy it got; a bitmap copied
// whole to a window at its own position keeps that serial and the spans
// `changed` since. While both still match, every pixel outside `changed` and
// `drawn` is what the window last got from it, and the copy names only those
// spans to the backend; any other copy to the window breaks the match.
#include "gdi_internal.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace gdi {

struct Damage {
    std::vector<backend::PresentSpan> drawn;    // written since the pixels were all `base`
    std::vector<backend::PresentSpan> changed;  // rewritten since the last whole copy
    bool drawnAll;    // written anywhere: no uniform base
    bool changedAll;  // rewritten anywhere since the last whole copy
    uint32_t base;
    bool pending;  // logically all `pendingPixel`, not yet written
    uint32_t pendingPixel;
    uint32_t syncWindow;
    uint64_t syncSerial;  // 0: no whole copy yet
    size_t limit;         // most spans kept in either list
};

uint64_t g_serial = 0;
// The serial of the last copy each window got.
std::vector<std::pair<uint32_t, uint64_t>> g_windowSerials;
std::vector<backend::PresentSpan> g_hintSpans;

namespace {

uint64_t WindowSerial(uint32_t window) {
    for (const auto& entry : g_windowSerials)
        if (entry.first == window) return entry.second;
    return 0;
}

void SetWindowSerial(uint32_t window, uint64_t serial) {
    for (auto& entry : g_windowSerials)
        if (entry.first == window) {
            entry.second = serial;
            return;
        }
    g_windowSerials.emplace_back(window, serial);
}

void FillAll(Bitmap* b, uint32_t pixel) {
    std::fill_n(b->pixels, static_cast<size_t>(b->width) * b->height, pixel);
    Damage* d = b->damage;
    d->base = pixel;
    d->drawn.clear();
    d->drawnAll = false;
    d->changed.clear();
    d->changedAll = true;
    d->pending = false;
}

// Whether the bitmap is what `window` last got from it, but for the spans.
bool InSync(const Damage* d, uint32_t window) {
    return d->syncSerial != 0 && d->syncWindow == window && WindowSerial(window) == d->syncSerial &&
           !d->changedAll && !d->drawnAll;
}

}  // namespace

Damage* NewDamage(int width, int height) {
    Damage* d = new Damage{};
    // A fresh bitmap is zeroed.
    d->base = 0;
    d->limit = std::max<size_t>(1024, static_cast<size_t>(width) * height / 64);
    return d;
}

void FreeDamage(Damage* damage) { delete damage; }

void NoteSpan(Bitmap* b, int y, int x0, int x1) {
    Damage* d = b->damage;
    if (!d || d->drawnAll) return;
    if (!d->drawn.empty()) {
        // A line walks pixel by pixel: pieces that touch on a row are one.
        backend::PresentSpan& last = d->drawn.back();
        if (last.y == y && x0 <= last.x1 && x1 >= last.x0) {
            last.x0 = std::min(last.x0, x0);
            last.x1 = std::max(last.x1, x1);
            return;
        }
    }
    if (d->drawn.size() >= d->limit) {
        d->drawnAll = true;
        d->drawn.clear();
        return;
    }
    d->drawn.push_back(backend::PresentSpan{y, x0, x1});
}

void SolidFill(Bitmap* b, uint32_t pixel) {
    Damage* d = b->damage;
    if (!d) {
        std::fill_n(b->pixels, static_cast<size_t>(b->width) * b->height, pixel);
        return;
    }
    if (d->drawnAll) {
        FillAll(b, pixel);
        return;
    }
    if (pixel != d->base) {
        d->pending = true;
        d->pendingPixel = pixel;
        return;
    }
    d->pending = false;
    for (const backend::PresentSpan& s : d->drawn)
        std::fill_n(b->pixels + static_cast<size_t>(s.y) * b->width + s.x0, s.x1 - s.x0, pixel);
    if (!d->changedAll) {
        if (d->changed.size() + d->drawn.size() > d->limit) {
            d->changedAll = true;
            d->changed.clear();
        } else {
            d->changed.insert(d->changed.end(), d->drawn.begin(), d->drawn.end());
        }
    }
    d->drawn.clear();
}

void Settle(Bitmap* b) {
    if (b->damage && b->damage->pending) FillAll(b, b->damage->pendingPixel);
}

void PresentBitmap(const Surface& w, const RECT& box, const Surface& src, int sx, int sy) {
    const uint32_t* pixels = src.pixels + static_cast<size_t>(sy) * src.stride + sx;
    int width = box.right - box.left, height = box.bottom - box.top;
    Damage* d = src.bitmap ? src.bitmap->damage : nullptr;
    // Window pixel (x, y) is bitmap pixel (x, y): the spans need no shift.
    bool inPlace = d && sx == box.left && sy == box.top && !d->drawnAll;
    bool inSync = inPlace && InSync(d, w.windowId);
    backend::PresentHint hint = {};
    if (inSync) {
        g_hintSpans.assign(d->changed.begin(), d->changed.end());
        g_hintSpans.insert(g_hintSpans.end(), d->drawn.begin(), d->drawn.end());
        hint = backend::PresentHint{g_hintSpans.data(), static_cast<int>(g_hintSpans.size()),
                                    false, 0};
    } else if (inPlace) {
        hint = backend::PresentHint{d->drawn.data(), static_cast<int>(d->drawn.size()), true,
                                    d->base};
    }
    backend::PresentPixels(w.windowId, box.left, box.top, width, height, pixels, src.stride,
                           inPlace ? &hint : nullptr);
    bool whole = box.left == 0 && box.top == 0 && box.right == w.width && box.bottom == w.height;
    if (d && whole && sx == 0 && sy == 0) {
        // The window now shows all of the bitmap as it is.
        d->syncWindow = w.windowId;
        d->syncSerial = ++g_serial;
        d->changed.clear();
        d->changedAll = false;
        SetWindowSerial(w.windowId, d->syncSerial);
    } else if (!inSync) {
        SetWindowSerial(w.windowId, ++g_serial);
    }
    // A part copied while in sync keeps it: outside the part the window shows
    // the bitmap as of the whole copy, inside it the bitmap now, and the
    // spans changed since cover both.
}

void PresentOther(uint32_t window, const RECT& box, const uint32_t* pixels, int stride) {
    backend::PresentPixels(window, box.left, box.top, box.right - box.left, box.bottom - box.top,
                           pixels, stride, nullptr);
    SetWindowSerial(window, ++g_serial);
}

}  // namespace gdi

namespace layer {

void ForgetPresented() { gdi::g_windowSerials.clear(); }

}  // namespace layer
