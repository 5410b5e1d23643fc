// Damage tracking of the layer's bitmaps, so that the cost of a frame
// follows what was drawn rather than the size of the bitmap.
//
// A tracked bitmap's pixels are `base` except where the marks of its `drawn`
// log say otherwise: each mark is a row span written with one value (or a
// row of a text box, or a copy), in the order they were written, since the
// pixels were last all `base`. A fill of the whole bitmap with `base`
// rewrites only the marked spans; a fill with another value is left pending
// (the bitmap is logically all that value) until something other than
// another whole fill needs the pixels, so a fresh zeroed bitmap painted white
// and then black is never written at all. Where the log grows past a limit
// the bitmap stops knowing, and the next whole fill writes every pixel.
//
// A copy of the whole bitmap to a window at its own position keeps the log
// as `shown`: the window's picture. Each window remembers the serial of the
// last copy it got; while both still match, the window and the bitmap are
// each `base` plus their log, and a pixel can differ only under a mark after
// the two logs' common beginning and before their common end: the last mark
// over any other pixel is the same in both (same span, same value, or the
// same text at the same place), and so is the pixel. The copy names only
// those marks to the backend. A frame that redraws the dial, the ticks and
// the kites in place therefore names the second hand's two positions.
#include "gdi_internal.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace gdi {
namespace {

// A mark's value: a pixel (0x00RRGGBB), or one of these tags.
constexpr uint32_t kTextTag = 0x80000000u;     // | the text's index in its log
constexpr uint32_t kUnknownTag = 0x40000000u;  // pixels from a copy: never the same
constexpr uint32_t kTagBits = kTextTag | kUnknownTag;

struct Mark {
    int y, x0, x1;
    uint32_t value;
};

struct Text {
    int x, y;
    uint32_t color, background;
    std::string bytes;
};

struct Log {
    std::vector<Mark> marks;
    std::vector<Text> texts;
    void Clear() {
        marks.clear();
        texts.clear();
    }
};

}  // namespace

struct Damage {
    Log drawn;
    bool drawnAll;  // written anywhere: no log
    uint32_t base;
    uint64_t baseEpoch;  // bumped whenever every pixel is rewritten
    bool pending;        // logically all `pendingPixel`, not yet written
    uint32_t pendingPixel;
    // The window's picture as of the last whole copy, and the spans copied
    // in part since (an expose's repaint), which the picture no longer tells.
    Log shown;
    // The picture is `drawn` itself (nothing written since the whole copy),
    // and `shown` holds nothing: the log changes hands at the next whole fill
    // instead of being copied at every frame.
    bool drawnIsShown;
    std::vector<backend::PresentSpan> extra;
    uint32_t syncWindow;
    uint64_t syncSerial;  // 0: no whole copy yet
    uint64_t syncEpoch;
    size_t limit;  // most marks kept
};

uint64_t g_serial = 0;
// The serial of the last copy each window got.
std::vector<std::pair<uint32_t, uint64_t>> g_windowSerials;

namespace {

std::vector<backend::PresentSpan> g_hintSpans;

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

// The log is about to change while it is still the window's picture.
void KeepPicture(Damage* d) {
    if (!d->drawnIsShown) return;
    d->shown = d->drawn;
    d->drawnIsShown = false;
}

void FillAll(Bitmap* b, uint32_t pixel) {
    std::fill_n(b->pixels, static_cast<size_t>(b->width) * b->height, pixel);
    Damage* d = b->damage;
    d->drawnIsShown = false;  // the new epoch ends the sync anyway
    d->base = pixel;
    ++d->baseEpoch;
    d->drawn.Clear();
    d->drawnAll = false;
    d->pending = false;
}

bool SameMark(const Log& a, const Mark& ma, const Log& b, const Mark& mb) {
    if (ma.y != mb.y || ma.x0 != mb.x0 || ma.x1 != mb.x1) return false;
    if ((ma.value & kTagBits) == 0 || (mb.value & kTagBits) == 0) return ma.value == mb.value;
    if ((ma.value & kTextTag) == 0 || (mb.value & kTextTag) == 0) return false;
    const Text& ta = a.texts[ma.value & ~kTagBits];
    const Text& tb = b.texts[mb.value & ~kTagBits];
    return ta.x == tb.x && ta.y == tb.y && ta.color == tb.color &&
           ta.background == tb.background && ta.bytes == tb.bytes;
}

void AppendSpans(const std::vector<Mark>& marks, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        g_hintSpans.push_back(backend::PresentSpan{marks[i].y, marks[i].x0, marks[i].x1});
}

// The marks under which the bitmap can differ from the window's picture.
void DifferingSpans(const Damage* d) {
    g_hintSpans.clear();
    if (d->drawnIsShown) return;
    const std::vector<Mark>& a = d->shown.marks;
    const std::vector<Mark>& b = d->drawn.marks;
    size_t shortest = std::min(a.size(), b.size());
    size_t head = 0;
    while (head < shortest && SameMark(d->shown, a[head], d->drawn, b[head])) ++head;
    size_t tail = 0;
    while (tail < shortest - head &&
           SameMark(d->shown, a[a.size() - 1 - tail], d->drawn, b[b.size() - 1 - tail]))
        ++tail;
    AppendSpans(a, head, a.size() - tail);
    AppendSpans(b, head, b.size() - tail);
}

bool InSync(const Damage* d, uint32_t window) {
    return d->syncSerial != 0 && d->syncWindow == window &&
           WindowSerial(window) == d->syncSerial && d->syncEpoch == d->baseEpoch && !d->drawnAll;
}

void AddMark(Damage* d, const Mark& mark) {
    KeepPicture(d);
    if (d->drawn.marks.size() >= d->limit) {
        d->drawnAll = true;
        d->drawn.Clear();
        return;
    }
    d->drawn.marks.push_back(mark);
}

}  // namespace

Damage* NewDamage(int width, int height) {
    Damage* d = new Damage{};
    d->base = 0;  // a fresh bitmap is zeroed
    d->limit = std::max<size_t>(1024, static_cast<size_t>(width) * height / 64);
    return d;
}

void FreeDamage(Damage* damage) { delete damage; }

void NoteSpan(Bitmap* b, int y, int x0, int x1, uint32_t pixel) {
    Damage* d = b->damage;
    if (!d || d->drawnAll) return;
    if (!d->drawn.marks.empty()) {
        // A line walks pixel by pixel: pieces of one value that touch on a
        // row are one mark.
        Mark& last = d->drawn.marks.back();
        if (last.y == y && last.value == pixel && x0 <= last.x1 && x1 >= last.x0 &&
            !d->drawnIsShown) {
            last.x0 = std::min(last.x0, x0);
            last.x1 = std::max(last.x1, x1);
            return;
        }
    }
    AddMark(d, Mark{y, x0, x1, pixel});
}

void NoteCopy(Bitmap* b, int y, int x0, int x1) {
    Damage* d = b->damage;
    if (d && !d->drawnAll) AddMark(d, Mark{y, x0, x1, kUnknownTag});
}

void NoteText(Bitmap* b, const RECT& box, int x, int y, const char* bytes, int count,
              uint32_t color, uint32_t background) {
    Damage* d = b->damage;
    if (!d || d->drawnAll) return;
    KeepPicture(d);
    uint32_t index = static_cast<uint32_t>(d->drawn.texts.size());
    d->drawn.texts.push_back(Text{x, y, color, background, std::string(bytes, count)});
    for (int row = box.top; row < box.bottom && !d->drawnAll; ++row)
        AddMark(d, Mark{row, box.left, box.right, kTextTag | index});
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
    for (const Mark& m : d->drawn.marks)
        std::fill_n(b->pixels + static_cast<size_t>(m.y) * b->width + m.x0, m.x1 - m.x0, pixel);
    if (d->drawnIsShown) {
        // The picture's log changes hands; drawn takes the old storage.
        std::swap(d->shown, d->drawn);
        d->drawnIsShown = false;
    }
    d->drawn.Clear();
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
        DifferingSpans(d);
        size_t own = g_hintSpans.size();
        g_hintSpans.insert(g_hintSpans.end(), d->extra.begin(), d->extra.end());
        hint = backend::PresentHint{g_hintSpans.data(), static_cast<int>(g_hintSpans.size()),
                                    false, 0};
        // A part only: the spans stay candidates until a whole copy.
        d->extra.insert(d->extra.end(), g_hintSpans.begin(), g_hintSpans.begin() + own);
    } else if (inPlace) {
        g_hintSpans.clear();
        AppendSpans(d->drawn.marks, 0, d->drawn.marks.size());
        hint = backend::PresentHint{g_hintSpans.data(), static_cast<int>(g_hintSpans.size()),
                                    true, d->base};
    }
    backend::PresentPixels(w.windowId, box.left, box.top, width, height, pixels, src.stride,
                           inPlace ? &hint : nullptr);
    bool whole = box.left == 0 && box.top == 0 && box.right == w.width && box.bottom == w.height;
    if (d && whole && sx == 0 && sy == 0 && !d->drawnAll) {
        // The window's picture is now the bitmap's log.
        d->drawnIsShown = true;
        d->extra.clear();
        d->syncWindow = w.windowId;
        d->syncSerial = ++g_serial;
        d->syncEpoch = d->baseEpoch;
        SetWindowSerial(w.windowId, d->syncSerial);
    } else if (!inSync || d->extra.size() > d->limit) {
        SetWindowSerial(w.windowId, ++g_serial);
    }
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
