// The backends' copy of what each window shows, and the choice of what to
// send (see present.h).
//
// Only the spans the layer names are compared; where a span differs, the
// piece from its first to its last differing pixel is copied and noted. The
// source and the copy are tile stores (kernel/pixel_tiles.h), read and
// written a row piece at a time, a single pixel with one lookup for both
// where they are tiled alike. The noted pieces are gathered into rectangles per band of rows
// (a few boxes a band, pieces near each other sharing one), and a band's box
// joins the box above it where that wastes no area: a moving clock hand
// becomes a chain of small boxes along the hand rather than one box around
// it, so the display copies little more than the pixels that changed. Where
// the pieces hold few pixels of few colours (a moving hand) they go as
// single pixels of each colour instead: a display draws a point for a
// fraction of what a put of a rectangle costs it, whatever the rectangle's
// size. A copy that is still all one colour, shown a frame over that colour,
// is compared with nothing: the pieces are found in the source, sent from
// it (their pixels as single pixels while they are few), and copied into
// the copy afterwards (FinishUpdate).
#include "present/present.h"

#include "growth.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

namespace present {

namespace {

constexpr int kBandRows = 32;
constexpr int kBoxesPerBand = 4;
// Pieces at most this many columns apart share a box.
constexpr int kJoinGap = 32;
// A uniform copy keeps at most this many written rectangles; past them it is
// treated as any other copy.
constexpr size_t kMaxWritten = 4096;
// Pieces go as single pixels while they hold at most this many pixels of at
// most this many colours. On Xvfb 2,000 points cost the server about 30 us
// and a put of the rectangles along a hand at 3840 x 2160 about 150 us; a
// point costs about 15 ns there, a copied pixel about 0.5 ns, so past some
// thousands of pixels the rectangles are cheaper.
constexpr size_t kMaxDots = 8192;
constexpr int kDotColours = 4;
// A window's first frame over its one colour goes as single pixels while it
// has at most this many: its pieces lie along the dial's outline, whose
// boxes hold the background mostly, and each box is a request of its own.
// At 3840 x 2160 the dial's 12,000 pixels cost Xvfb about 0.2 ms as points
// and 1.3 ms as the 230 puts of their boxes.
constexpr size_t kMaxFirstDots = size_t{1} << 15;

inline bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

inline RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

inline RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

inline int64_t Area(const RECT& r) {
    return Empty(r) ? 0 : static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}

// Where a frame's source lies: the window's pixel (x, y) is the source's
// (x + dx, y + dy).
struct Source {
    const pixels::TileStore* tiles;
    int dx, dy;
    uint32_t Get(int x, int y) const { return tiles->Get(x + dx, y + dy); }
    void Read(int x, int y, int n, uint32_t* out) const { tiles->ReadRun(x + dx, y + dy, n, out); }
};

// Row y, columns [x, x + n) of the source, read into the Shown's scratch.
const uint32_t* SourceRun(Shown* s, const Source& src, int x, int y, int n) {
    if (s->sourceRow.size() < static_cast<size_t>(n)) s->sourceRow.resize(static_cast<size_t>(n));
    src.Read(x, y, n, s->sourceRow.data());
    return s->sourceRow.data();
}

// Compares n pixels of the source at (x, y) with the copy's; copies the
// piece from the first to the last differing pixel and returns its columns
// [*first, *end) from x, false where none differs. *values: the row from x
// that the copy took, but for the fill bits, while the next span is not read.
bool DiffSpan(Shown* s, const Source& src, int x, int y, int n, int* first, int* end,
              const uint32_t** values) {
    const uint32_t* a = SourceRun(s, src, x, y, n);
    if (s->copyRow.size() < static_cast<size_t>(n)) s->copyRow.resize(static_cast<size_t>(n));
    uint32_t* b = s->copyRow.data();
    s->copy.ReadRun(x, y, n, b);
    const uint32_t fill = s->fillBits;
    if (fill == 0 && n > 16 && memcmp(a, b, static_cast<size_t>(n) * sizeof(uint32_t)) == 0)
        return false;
    int i = 0;
    while (i < n && (a[i] | fill) == b[i]) ++i;
    if (i == n) return false;
    int j = n - 1;
    while ((a[j] | fill) == b[j]) --j;
    s->copy.WriteRun(x + i, y, j - i + 1, a + i, fill);
    *first = i;
    *end = j + 1;
    *values = a;
    return true;
}

// Whether the source and the copy are tiled alike, pixel for pixel (a whole
// window's frame from a bitmap of its size): one lookup then reaches both.
bool SameTiles(const Source& src, const pixels::TileStore& copy) {
    return src.dx == 0 && src.dy == 0 && src.tiles->Tiled() && copy.Tiled() &&
           src.tiles->Width() == copy.Width() && src.tiles->Height() == copy.Height();
}

// DiffSpan for a span inside one tile of a source tiled as the copy, pixel
// by pixel in the tile, with no run read apart: most of a frame's longer
// spans are a line's pieces of a few pixels.
bool DiffInTile(Shown* s, const pixels::TileStore& src, int x, int y, int n, int* first, int* end,
                const uint32_t** values) {
    pixels::TileStore& copy = s->copy;
    const size_t tile = copy.TileIndex(x, y), at = pixels::TileStore::InTile(x, y);
    const uint32_t fill = s->fillBits;
    const uint32_t* a = src.TilePixels(tile);
    const uint32_t* b = copy.TilePixels(tile);
    if (a && b) {
        // Both with memory, as where a hand lies in both: the rows as they are.
        a += at;
        b += at;
        int i = 0;
        while (i < n && (a[i] | fill) == b[i]) ++i;
        if (i == n) return false;
        int j = n - 1;
        while ((a[j] | fill) == b[j]) --j;
        copy.WriteInTile(tile, at + static_cast<size_t>(i), j - i + 1, a + i, fill);
        *first = i;
        *end = j + 1;
        *values = b;
        return true;
    }
    int i = 0;
    while (i < n && (src.GetAt(tile, at + i) | fill) == copy.GetAt(tile, at + i)) ++i;
    if (i == n) return false;
    int j = n - 1;
    while ((src.GetAt(tile, at + j) | fill) == copy.GetAt(tile, at + j)) --j;
    for (int k = i; k <= j; ++k) copy.ChangeAt(tile, at + k, src.GetAt(tile, at + k) | fill);
    *first = i;
    *end = j + 1;
    *values = nullptr;
    return true;
}

// A frame's comparison: what it reads beside the spans, and where it notes
// the next differing piece (Shown::diffs) and the next of their pixels
// (Shown::found).
struct Compare {
    Shown* s;
    RECT box;
    Source source;
    bool same;  // SameTiles
    Span* piece;
    Found* found;
    // Set once a piece would take the pixels found past kMaxDots: the
    // pieces then go as rectangles, and its pixels are not noted.
    bool tooMany;
};

// Any span but one pixel inside the box: clipped, compared, and noted with
// every pixel of its piece. Out of line, so that DiffSpans' loop keeps what
// it reads in registers.
__attribute__((noinline)) void DiffAnySpan(Compare* c, const Span& span) {
    const RECT& box = c->box;
    if (span.y < box.top || span.y >= box.bottom) return;
    int x0 = std::max<int>(span.x0, box.left), x1 = std::min<int>(span.x1, box.right);
    if (x0 >= x1) return;
    int a, b;
    const uint32_t* values;
    const bool differs =
        c->same && (x0 >> pixels::kTileShift) == ((x1 - 1) >> pixels::kTileShift)
            ? DiffInTile(c->s, *c->source.tiles, x0, span.y, x1 - x0, &a, &b, &values)
            : DiffSpan(c->s, c->source, x0, span.y, x1 - x0, &a, &b, &values);
    if (!differs) return;
    *c->piece++ = Span{span.y, x0 + a, x0 + b};
    if (c->tooMany ||
        static_cast<size_t>(c->found - c->s->found.data()) + static_cast<size_t>(b - a) >
            kMaxDots) {
        c->tooMany = true;
        return;
    }
    // The copy holds the piece's pixels now, as the comparison left them
    // in `values` where it could (the fill bits set once more change none).
    const uint32_t fill = c->s->fillBits;
    for (int i = a; i < b; ++i)
        *c->found++ = Found{Dot{static_cast<int16_t>(x0 + i), static_cast<int16_t>(span.y)},
                            values ? values[i] | fill : c->s->copy.Get(x0 + i, span.y)};
}

// How many spans ahead DiffPixels asks for the pixels' lines, and from how
// many pixels of the window on. Measured with Xvfb: at 3840 x 2160 the
// asking saves about a fifth of the saver's time; at 1920 x 1080 and below
// it costs about what it saves.
constexpr int kAhead = 8;
constexpr int64_t kAheadPixels = 4 << 20;

// Compares the spans with the copy; copies and notes the pieces that
// differ, and their pixels with the values the copy took, so that the dots
// need no second read of the copy's rows. A span of one pixel inside the
// box, as nearly all of a moving hand's are, is compared at once, a tile
// lookup in each of the source and the copy, without the clipping and the
// search for a piece's ends. This loop makes no call, so that nothing it
// reads once (the box, both directories, where the notes go) is kept across
// one: it stops at the first span it does not take, another span or a pixel
// whose write is the store's own work (a page taken, a tile uniform again),
// and returns it. A hand's pixels lie on rows far apart, each a miss in the
// copy and often in the source, which the processor's own prefetch does not
// foresee where the hand enters a tile. `corner`: the box starts at the
// window's corner, as a whole window's does, which leaves two registers more
// to the loop.
template <bool same, bool corner>
inline __attribute__((always_inline)) const Span* DiffPixels(Compare* c, const Span* span,
                                                             const Span* end) {
    const int top = corner ? 0 : c->box.top, left = corner ? 0 : c->box.left;
    const unsigned rows = static_cast<unsigned>(c->box.bottom - top);
    const unsigned columns = static_cast<unsigned>(c->box.right - left);
    const Source source = c->source;
    pixels::TileStore& copy = c->s->copy;
    const pixels::TileStore::Cursor copyTiles(&copy);
    const pixels::TileStore::Reader sourceTiles(*source.tiles);
    const uint32_t fill = c->s->fillBits;
    Span* piece = c->piece;
    Found* found = c->found;
    // Spans before this one ask for the lines of the span kAhead on.
    const bool ahead = same && static_cast<int64_t>(c->s->width) * c->s->height >= kAheadPixels;
    const Span* const aheadEnd = ahead && end - span > kAhead ? end - kAhead : span;
    for (; span != end; ++span) {
        // The pixels' lines of the span kAhead on are asked for now, so that
        // several misses are under way at once.
        if (same && span < aheadEnd) {
            const Span& next = span[kAhead];
            if (static_cast<unsigned>(next.y) - static_cast<unsigned>(top) < rows &&
                static_cast<unsigned>(next.x0) - static_cast<unsigned>(left) < columns) {
                const size_t tile = copyTiles.Index(next.x0, next.y);
                const size_t at = pixels::TileStore::Cursor::At(next.x0, next.y);
                copyTiles.Prefetch(tile, at);
                sourceTiles.Prefetch(tile, at);
            }
        }
        const int y = span->y, x = span->x0;
        // In unsigned arithmetic, so that no span's coordinates overflow.
        if (__builtin_expect(static_cast<unsigned>(span->x1) - static_cast<unsigned>(x) != 1 ||
                                 static_cast<unsigned>(y) - static_cast<unsigned>(top) >= rows ||
                                 static_cast<unsigned>(x) - static_cast<unsigned>(left) >= columns,
                             0))
            break;
        uint32_t v;
        if (same) {
            const size_t tile = copyTiles.Index(x, y), at = pixels::TileStore::Cursor::At(x, y);
            v = sourceTiles.Get(tile, at) | fill;
            const auto step = copyTiles.ChangeInPlace(tile, at, v);
            if (step == pixels::TileStore::Cursor::kSame) continue;
            if (__builtin_expect(step == pixels::TileStore::Cursor::kNeedsStore, 0)) break;
        } else {
            v = source.Get(x, y) | fill;
            if (!copy.Change(x, y, v)) continue;
        }
        *piece++ = *span;
        *found++ = Found{Dot{static_cast<int16_t>(x), static_cast<int16_t>(y)}, v};
    }
    c->piece = piece;
    c->found = found;
    return span;
}

// Whether a span is one pixel inside the box, in unsigned arithmetic so
// that no span's coordinates overflow.
inline bool OnePixelInBox(const RECT& box, const Span& span) {
    return static_cast<unsigned>(span.x1) - static_cast<unsigned>(span.x0) == 1 &&
           static_cast<unsigned>(span.y) - static_cast<unsigned>(box.top) <
               static_cast<unsigned>(box.bottom - box.top) &&
           static_cast<unsigned>(span.x0) - static_cast<unsigned>(box.left) <
               static_cast<unsigned>(box.right - box.left);
}

// DiffPixels' pixel for a write that is the store's own work.
__attribute__((noinline)) void DiffPixel(Compare* c, const Span& span) {
    const int x = span.x0, y = span.y;
    const uint32_t v = c->source.Get(x, y) | c->s->fillBits;
    if (!c->s->copy.Change(x, y, v)) return;
    *c->piece++ = span;
    *c->found++ = Found{Dot{static_cast<int16_t>(x), static_cast<int16_t>(y)}, v};
}

// DiffPixels, and each span it stops at: a pixel as it would have taken
// it, any other span with its clipping and its piece's ends.
template <bool same, bool corner>
void DiffSpans(Compare* c, const Span* spans, int count) {
    const Span* const end = spans + count;
    for (const Span* span = spans; span != end; ++span) {
        span = DiffPixels<same, corner>(c, span, end);
        if (span == end) break;
        if (OnePixelInBox(c->box, *span))
            DiffPixel(c, *span);
        else
            DiffAnySpan(c, *span);
    }
}

void DiffSpans(Compare* c, const Span* spans, int count) {
    const bool corner = c->box.left == 0 && c->box.top == 0;
    if (c->same && corner)
        DiffSpans<true, true>(c, spans, count);
    else if (c->same)
        DiffSpans<true, false>(c, spans, count);
    else
        DiffSpans<false, false>(c, spans, count);
}

// Grows a box to take in a piece of one row.
void Take(RECT* box, const Span& d) {
    box->left = std::min<LONG>(box->left, d.x0);
    box->right = std::max<LONG>(box->right, d.x1);
    box->top = std::min<LONG>(box->top, d.y);
    box->bottom = std::max<LONG>(box->bottom, d.y + 1);
}

// Adds a piece to the band's boxes: to one it is near, else to a free one,
// else to the one it enlarges least.
void AddToBand(RECT* boxes, int* used, const Span& d) {
    RECT piece = {d.x0, d.y, d.x1, d.y + 1};
    for (int i = 0; i < *used; ++i) {
        if (d.x0 <= boxes[i].right + kJoinGap && d.x1 >= boxes[i].left - kJoinGap) {
            Take(&boxes[i], d);
            return;
        }
    }
    if (*used < kBoxesPerBand) {
        boxes[(*used)++] = piece;
        return;
    }
    int best = 0;
    int64_t bestGrowth = INT64_MAX;
    for (int i = 0; i < *used; ++i) {
        int64_t growth = Area(Union(boxes[i], piece)) - Area(boxes[i]);
        if (growth < bestGrowth) {
            best = i;
            bestGrowth = growth;
        }
    }
    boxes[best] = Union(boxes[best], piece);
}

// Moves a finished band's boxes to the rectangles, joining each to a
// rectangle that reached the band above where the union covers no more than
// the two; `open` is replaced by the rectangles that reach this band.
void FlushBand(Shown* s, const RECT* boxes, int used, std::vector<size_t>* open) {
    size_t previous = open->size();
    for (int i = 0; i < used; ++i) {
        bool joined = false;
        for (size_t j = 0; j < previous && !joined; ++j) {
            RECT& above = s->rects[(*open)[j]];
            RECT u = Union(above, boxes[i]);
            if (Area(u) <= Area(above) + Area(boxes[i])) {
                above = u;
                open->push_back((*open)[j]);
                joined = true;
            }
        }
        if (!joined) {
            s->rects.push_back(boxes[i]);
            open->push_back(s->rects.size() - 1);
        }
    }
    open->erase(open->begin(), open->begin() + static_cast<ptrdiff_t>(previous));
}

// Orders the noted pieces by band (a counting sort: the order inside a band
// does not matter).
void SortByBand(Shown* s) {
    int bands = (s->height + kBandRows - 1) / kBandRows;
    s->bandStarts.assign(static_cast<size_t>(bands) + 1, 0);
    for (const Span& d : s->diffs) ++s->bandStarts[static_cast<size_t>(d.y / kBandRows) + 1];
    for (int b = 0; b < bands; ++b) s->bandStarts[b + 1] += s->bandStarts[b];
    s->sorted.resize(s->diffs.size());
    for (const Span& d : s->diffs) s->sorted[s->bandStarts[d.y / kBandRows]++] = d;
    s->diffs.swap(s->sorted);
}

// The noted pieces as a few rectangles.
void BuildRects(Shown* s) {
    s->rects.clear();
    SortByBand(s);
    std::vector<size_t>& open = s->open;
    open.clear();
    RECT boxes[kBoxesPerBand];
    int used = 0;
    int band = -1;
    for (const Span& d : s->diffs) {
        int b = d.y / kBandRows;
        if (b != band) {
            FlushBand(s, boxes, used, &open);
            // Only the band just below may join what reached this one.
            if (b != band + 1) open.clear();
            used = 0;
            band = b;
        }
        AddToBand(boxes, &used, d);
    }
    FlushBand(s, boxes, used, &open);
}

// Copies n pixels of row y from the source into the copy, through a buffer
// on the stack: a copy that allocates nothing, for the sends that must be
// made whatever memory is left.
void CopyRun(Shown* s, const Source& src, int x, int y, int n) {
    constexpr int kPiece = 256;
    uint32_t piece[kPiece];
    for (int at = 0; at < n; at += kPiece) {
        const int k = std::min(kPiece, n - at);
        src.Read(x + at, y, k, piece);
        s->copy.WriteRun(x + at, y, k, piece, s->fillBits);
    }
}

void CopyBox(Shown* s, const RECT& box, const Source& src) {
    for (int y = box.top; y < box.bottom; ++y) CopyRun(s, src, box.left, y, box.right - box.left);
}

void NoteWritten(Shown* s) {
    if (!s->uniform) return;
    s->written.insert(s->written.end(), s->rects.begin(), s->rects.end());
    if (s->written.size() > kMaxWritten) {
        s->uniform = false;
        s->written.clear();
    }
}

// The lost part inside the box: one fill and the written rectangles where
// the copy is still uniform, else the part itself.
void SendLost(const Shown& s, const RECT& lost, std::vector<Send>* sends) {
    if (!s.uniform) {
        sends->push_back(Send{lost, false, 0, false});
        return;
    }
    sends->push_back(Send{lost, true, s.uniformPixel, false});
    for (const RECT& w : s.written) {
        RECT part = Intersect(w, lost);
        if (!Empty(part)) sends->push_back(Send{part, false, 0, false});
    }
}

// Finds the colour's index, adding it where there is room; -1 past
// kDotColours. The colours keep the order of their first pixels.
int ColourIndex(uint32_t* colours, int* used, uint32_t v) {
    int c = 0;
    while (c < *used && colours[c] != v) ++c;
    if (c < *used) return c;
    if (*used == kDotColours) return -1;
    colours[(*used)++] = v;
    return c;
}

// The pixels found, as single pixels grouped by colour, one send a colour
// in s->dotSends, where there are at most `limit` of at most kDotColours
// colours; false leaves the pieces to the rectangles. The colours are
// counted first, so that each colour's pixels take one run of s->dots, in
// the order they were found. Runs of one colour are the rule: a pixel is
// compared with the last colour first.
bool GroupDots(Shown* s, const Found* found, size_t total, size_t limit, bool tooMany,
               const RECT& box) {
    s->dotSends.clear();
    // A dot's coordinates are 16 bits, as the display's are.
    if (tooMany || total == 0 || total > limit || s->width > INT16_MAX || s->height > INT16_MAX)
        return false;
    uint32_t colours[kDotColours];
    size_t counts[kDotColours] = {};
    int used = 0, last = -1;
    for (size_t i = 0; i < total; ++i) {
        uint32_t v = found[i].value;
        if (last < 0 || v != colours[last]) {
            last = ColourIndex(colours, &used, v);
            if (last < 0) return false;
        }
        ++counts[last];
    }
    if (s->dots.size() < total) s->dots.resize(total);
    Dot* at[kDotColours];
    size_t begin = 0;
    for (int c = 0; c < used; ++c) {
        at[c] = s->dots.data() + begin;
        Send send{box, false, colours[c], false};
        send.dots = true;
        send.dotBegin = begin;
        begin += counts[c];
        send.dotEnd = begin;
        s->dotSends.push_back(send);
    }
    last = -1;
    for (size_t i = 0; i < total; ++i) {
        uint32_t v = found[i].value;
        if (last < 0 || v != colours[last]) last = ColourIndex(colours, &used, v);
        *at[last]++ = found[i].dot;
    }
    return true;
}

// A copy still all `uniformPixel`, with nothing written since, shown a frame
// that is that colour outside its spans (a window's first frame): the pieces
// that differ are found in the source alone and sent from it, and the copy
// is written after the sends have gone. The copy is fresh, so a page of it
// costs a fault: the dial's outline has a pixel on nearly every row.
bool IsFresh(const Shown& s, const present::Hint* hint) {
    return hint && hint->overUniform && s.uniform && s.written.empty() && s.fillBits == 0 &&
           hint->uniform == s.uniformPixel;
}

// Notes the piece of one span of the source that is not `value`, and each
// of its pixels that is not, while they number at most kMaxFirstDots in all
// (past them *tooMany, and none is noted).
void DiffUniform(Shown* s, int y, int x0, int x1, const Source& source, uint32_t value,
                 bool* tooMany) {
    int n = x1 - x0;
    const uint32_t* src = SourceRun(s, source, x0, y, n);
    int a = 0;
    while (a < n && src[a] == value) ++a;
    if (a == n) return;
    int b = n - 1;
    while (src[b] == value) --b;
    s->diffs.push_back(Span{y, x0 + a, x0 + b + 1});
    if (*tooMany) return;
    for (int i = a; i <= b; ++i) {
        if (src[i] == value) continue;
        if (s->found.size() == kMaxFirstDots) {
            *tooMany = true;
            return;
        }
        s->found.push_back(
            Found{Dot{static_cast<int16_t>(x0 + i), static_cast<int16_t>(y)}, src[i]});
    }
}

// Calls compare(i, y, x0, x1) for each of the hint's spans (span i) clipped
// to the box.
template <typename Compare>
void ForEachHintSpan(const RECT& box, const present::Hint* hint, Compare compare) {
    for (int i = 0; i < hint->count; ++i) {
        const Span& span = hint->spans[i];
        if (span.y < box.top || span.y >= box.bottom) continue;
        int x0 = std::max<int>(span.x0, box.left), x1 = std::min<int>(span.x1, box.right);
        if (x0 >= x1) continue;
        compare(i, span.y, x0, x1);
    }
}

// Outside the rectangles sent from the source, the source is the uniform
// value the copy holds (outside the spans by the hint, inside them by the
// comparison), so copying only those rectangles later makes the copy the
// source; the window gets the lost part filled with that value and the
// rectangles over it, or the pixels inside them that are not that value,
// which is the source too.
void UpdateFresh(Shown* s, const RECT& box, const Source& source, const present::Hint* hint,
                 std::vector<Send>* sends) {
    s->diffs.clear();
    s->found.clear();
    bool tooMany = false;
    ForEachHintSpan(box, hint, [s, &source, &tooMany](int, int y, int x0, int x1) {
        DiffUniform(s, y, x0, x1, source, s->uniformPixel, &tooMany);
    });
    BuildRects(s);
    NoteWritten(s);
    RECT lost = Intersect(s->lost, box);
    if (!Empty(lost)) sends->push_back(Send{lost, true, s->uniformPixel, false});
    if (GroupDots(s, s->found.data(), s->found.size(), kMaxFirstDots, tooMany, box))
        sends->insert(sends->end(), s->dotSends.begin(), s->dotSends.end());
    else
        for (const RECT& r : s->rects) sends->push_back(Send{r, false, 0, true});
    s->pending = s->rects;
    s->pendingBox = box;
    if (Contains(box, s->lost)) s->lost = RECT{0, 0, 0, 0};
}

// A fresh copy's first frame whose lines are not in the source's pixels yet
// (the hint's values): the spans go in their order as one-row fills, or as
// puts from the source where it holds them, and the copy takes the same
// after the sends have gone. The frame reaches the display before the
// source's pages are written: at 3840 x 2160 the dial alone has a pixel on
// some 4,300 pages, each a fault costing microseconds.
void UpdateFreshValued(Shown* s, const RECT& box, const present::Hint* hint,
                       std::vector<Send>* sends) {
    RECT lost = Intersect(s->lost, box);
    // A send and a pending span a span: reserved once, where growing by
    // doubling would write and move each of a 4K dial's thousands twice.
    sends->reserve(sends->size() + static_cast<size_t>(std::max(hint->count, 0)) + 1);
    s->pendingOps.reserve(s->pendingOps.size() + static_cast<size_t>(std::max(hint->count, 0)));
    if (!Empty(lost)) sends->push_back(Send{lost, true, s->uniformPixel, false});
    // The source is not read.
    ForEachHintSpan(box, hint, [s, hint, sends](int i, int y, int x0, int x1) {
        uint32_t value = hint->values[i];
        RECT rect = {x0, y, x1, y + 1};
        sends->push_back(value == present::kWrittenSpan ? Send{rect, false, 0, true}
                                                        : Send{rect, true, value, false});
        s->pendingOps.push_back(PendingOp{Span{y, x0, x1}, value});
    });
    s->pendingBox = box;
    // The copy stops keeping where it was written.
    s->uniform = false;
    s->written.clear();
    if (Contains(box, s->lost)) s->lost = RECT{0, 0, 0, 0};
}

// Appends the rows of the parts of `written` inside the box, as spans, in
// order.
void WrittenSpans(Shown* s, const RECT& box) {
    for (const RECT& w : s->written) {
        RECT part = Intersect(w, box);
        if (Empty(part)) continue;
        for (int y = part.top; y < part.bottom; ++y)
            s->writtenSpans.push_back(Span{y, part.left, part.right});
    }
}

// Compares the hint's spans, and where the copy is uniform but for what it
// was written with those parts too, with the copy: copies and notes the
// pieces that differ (at most one a span). True where they go as dots
// (s->dotSends).
bool DiffHint(Shown* s, const RECT& box, const Source& source, const present::Hint* hint) {
    s->writtenSpans.clear();
    if (hint->overUniform) WrittenSpans(s, box);
    const int count = std::max(hint->count, 0);
    const int written = static_cast<int>(s->writtenSpans.size());
    const size_t spans = static_cast<size_t>(count) + static_cast<size_t>(written);
    // A piece a span; the pixels of one-pixel pieces, plus at most kMaxDots
    // of the others.
    if (s->diffs.size() < spans) s->diffs.resize(spans);
    if (s->found.size() < spans + kMaxDots) s->found.resize(spans + kMaxDots);
    Compare c = {s,    box, source, SameTiles(source, s->copy), s->diffs.data(), s->found.data(),
                 false};
    DiffSpans(&c, hint->spans, count);
    DiffSpans(&c, s->writtenSpans.data(), written);
    s->diffs.resize(static_cast<size_t>(c.piece - s->diffs.data()));
    return GroupDots(s, s->found.data(), static_cast<size_t>(c.found - s->found.data()), kMaxDots,
                     c.tooMany, box);
}

}  // namespace

void InitShown(Shown* shown, uint32_t* pixels, int width, int height, int stride,
               uint32_t fillBits) {
    shown->copy.InitFlat(pixels, width, height, stride);
    shown->width = width;
    shown->height = height;
    shown->stride = stride;
    shown->fillBits = fillBits;
    shown->lost = RECT{0, 0, width, height};
    // Zero pixels with fill bits set in every presented one: uniform only
    // where there are none.
    shown->uniform = fillBits == 0;
    shown->uniformPixel = 0;
    shown->written.clear();
    shown->pending.clear();
    shown->pendingOps.clear();
}

bool InitShownTiled(Shown* shown, int width, int height, uint32_t fillBits) {
    InitShown(shown, nullptr, width, height, width, fillBits);
    return layer::Try([shown, width, height] { shown->copy.Init(width, height, 0); });
}

bool ClipToWindow(int windowWidth, int windowHeight, int dstX, int dstY, int width, int height,
                  int* sourceX, int* sourceY, RECT* box) {
    if (dstX < 0) {
        *sourceX -= dstX;
        width += dstX;
        dstX = 0;
    }
    if (dstY < 0) {
        *sourceY -= dstY;
        height += dstY;
        dstY = 0;
    }
    if (dstX + width > windowWidth) width = windowWidth - dstX;
    if (dstY + height > windowHeight) height = windowHeight - dstY;
    if (width <= 0 || height <= 0) return false;
    *box = RECT{dstX, dstY, dstX + width, dstY + height};
    return true;
}

void ReadCopy(const Shown& shown, const RECT& r, uint32_t* out, int outStride) {
    shown.copy.ReadRect(r, out, outStride);
}

void MarkLost(Shown* shown, const RECT& rect) {
    RECT part = Intersect(rect, RECT{0, 0, shown->width, shown->height});
    if (!Empty(part)) shown->lost = Union(shown->lost, part);
}

void MarkShown(Shown* shown) { shown->lost = RECT{0, 0, 0, 0}; }

namespace {

// A present that ran out of memory part-way: the copy takes the whole box
// from the source and the window is sent all of it from the copy, or where
// even that send cannot be listed, the box is lost, to be sent in full by the
// next present that covers it. Allocates nothing.
void SendWhole(Shown* s, const RECT& box, const Source& source, const present::Hint* hint,
               std::vector<Send>* sends) {
    if (hint && hint->values) hint->materialize(hint->context);
    s->pending.clear();
    s->pendingOps.clear();
    s->uniform = false;
    s->written.clear();
    CopyBox(s, box, source);
    sends->clear();
    if (sends->capacity() == 0) {
        MarkLost(s, box);
        return;
    }
    sends->push_back(Send{box, false, 0, false});
    if (Contains(box, s->lost)) s->lost = RECT{0, 0, 0, 0};
}

void UpdateFrom(Shown* s, const RECT& box, const Source& source, const present::Hint* hint,
                std::vector<Send>* sends) {
    sends->clear();
    s->pending.clear();
    s->pendingOps.clear();
    if (Empty(box)) return;
    if (hint && hint->values) {
        if (IsFresh(*s, hint)) {
            UpdateFreshValued(s, box, hint, sends);
            return;
        }
        // Every other way reads the source.
        hint->materialize(hint->context);
    }
    if (IsFresh(*s, hint)) {
        UpdateFresh(s, box, source, hint, sends);
        return;
    }
    bool matchesUniform = s->uniform && hint && s->uniformPixel == (hint->uniform | s->fillBits);
    if (!hint || (hint->overUniform && !matchesUniform)) {
        CopyBox(s, box, source);
        s->uniform = false;
        s->written.clear();
        sends->push_back(Send{box, false, 0, false});
        if (Contains(box, s->lost)) s->lost = RECT{0, 0, 0, 0};
        return;
    }
    bool dotted = DiffHint(s, box, source, hint);
    if (dotted) {
        // The copy stops keeping where it was written: a lost part is then
        // sent from the copy in full.
        s->uniform = false;
        s->written.clear();
    } else {
        BuildRects(s);
        NoteWritten(s);
    }
    RECT lost = Intersect(s->lost, box);
    bool anyLost = !Empty(lost);
    if (anyLost) SendLost(*s, lost, sends);
    // After the lost part: a dot inside it draws what the part shows.
    if (dotted) {
        sends->insert(sends->end(), s->dotSends.begin(), s->dotSends.end());
    } else {
        for (const RECT& r : s->rects)
            if (!anyLost || !s->uniform || !Contains(lost, r))
                sends->push_back(Send{r, false, 0, false});
    }
    if (Contains(box, s->lost)) s->lost = RECT{0, 0, 0, 0};
}

}  // namespace

// Every vector a present grows is scratch or is reset by SendWhole, so one
// that runs out of memory anywhere leaves nothing half-done behind.
void Update(Shown* s, const RECT& box, const pixels::TileStore& tiles, int sourceX, int sourceY,
            const present::Hint* hint, std::vector<Send>* sends) {
    const Source source = {&tiles, sourceX - box.left, sourceY - box.top};
    if (!layer::Try([&] { UpdateFrom(s, box, source, hint, sends); }))
        SendWhole(s, box, source, hint, sends);
}

void Update(Shown* s, const RECT& box, const uint32_t* source, int sourceStride,
            const present::Hint* hint, std::vector<Send>* sends) {
    pixels::TileStore view;
    view.InitFlat(const_cast<uint32_t*>(source), box.right - box.left, box.bottom - box.top,
                  sourceStride);
    Update(s, box, view, 0, 0, hint, sends);
}

void FinishUpdate(Shown* s, const pixels::TileStore& tiles, int sourceX, int sourceY) {
    const RECT& box = s->pendingBox;
    const Source source = {&tiles, sourceX - box.left, sourceY - box.top};
    // In their order: a later span lies over an earlier one.
    for (const PendingOp& op : s->pendingOps) {
        const int n = op.span.x1 - op.span.x0;
        if (op.value == present::kWrittenSpan)
            CopyRun(s, source, op.span.x0, op.span.y, n);
        else
            s->copy.FillRun(op.span.x0, op.span.y, n, op.value | s->fillBits);
    }
    s->pendingOps.clear();
    for (const RECT& r : s->pending) CopyBox(s, r, source);
    s->pending.clear();
    // What this frame cleared gives its memory back.
    s->copy.Trim();
}

void FinishUpdate(Shown* s, const uint32_t* source, int sourceStride) {
    const RECT& box = s->pendingBox;
    pixels::TileStore view;
    view.InitFlat(const_cast<uint32_t*>(source), box.right - box.left, box.bottom - box.top,
                  sourceStride);
    FinishUpdate(s, view, 0, 0);
}

}  // namespace present

namespace backend {

void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height, const uint32_t* pixels,
                   int stride, const present::Hint* hint) {
    if (!pixels || width <= 0 || height <= 0) return;
    pixels::TileStore view;
    view.InitFlat(const_cast<uint32_t*>(pixels), width, height, stride);
    PresentPixels(id, dstX, dstY, width, height, view, 0, 0, hint);
}

}  // namespace backend
