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
// The log also records the lines and ellipses that made its marks, each with
// the key that decides its pixels. After a whole fill with `base`, a call
// whose key is that of a stale call takes that call's marks as elided ones
// without drawing: they are what it would write, and their pixels are still
// there. Marks never merge across calls, so a call's marks are its own.
// A text is a call too, decided by its bytes, place and colours: repeated,
// its rows are taken from the stale ones, and where the settling needs its
// pixels it draws the text's rows apart.
// While everything drawn so far repeats the stale log mark for mark, single
// spans are elided too. Once a mark is written, a call still pairs with a
// later stale call of its key, the pairs in the order of both logs (each
// call takes the first match after the last one paired), so a clock whose
// second hand moved still elides the hands drawn after it.
//
// Then the pixels are `base`, the stale marks and the written drawn marks on
// top, in that order, and a pixel can be wrong only (a) under a stale mark
// left unpaired, which must show what the drawn marks say there, or (b)
// under a written mark that an elided mark drawn after it overlaps. Under
// anything else the covering stale and drawn marks pair one for one, in the
// same order, so the last of each is one pair and holds one value; where a
// written mark is the last drawn mark over a pixel it is on top already. The
// settling rewrites (a) and (b) with the last elided mark over each pixel,
// or `base`, leaving alone what a written mark decides.
//
// A bitmap whose pixels are all `base` in memory (a fresh one, or one just
// filled whole) leaves its lines and outlines unwritten (`deferred`): their
// marks say everything about them. Their pixels are written in the marks'
// order the first time anything needs the memory (a read, a copy or text
// over them, the next whole fill, the limit). A window's first copy of such
// a bitmap is sent from the marks, so the first frame reaches the display
// before the bitmap's pages are touched: a screen-sized dial has a pixel on
// nearly every row, and a first write to each page costs a fault.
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
// Between the common beginning and end, the calls that both logs made alike
// (same key, same marks), paired in the order of both, are left out too:
// a pixel under only such marks has the same pairs over it on both sides,
// the last of them the same pair, and so the same value. A kite that did not
// move while the other did is not named. When the window's picture is the
// stale log just settled (a frame copied whole, as the clock's are), the
// settle's own pairs say the same more cheaply: only the unpaired stale
// marks and the written drawn ones can differ.
#include "gdi_internal.h"

#include <limits.h>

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

// A drawing call and the marks (and texts) it left: [markBegin, markEnd).
struct Call {
    CallKey key;
    size_t markBegin, markEnd, textBegin, textEnd;
};

struct Log {
    std::vector<Mark> marks;
    std::vector<Text> texts;
    std::vector<Call> calls;
    void Clear() {
        marks.clear();
        texts.clear();
        calls.clear();
    }
};

constexpr size_t kOpenCall = static_cast<size_t>(-1);

// The key of a text's call: no line or ellipse has this kind. Its text says
// the rest.
CallKey TextKey() {
    CallKey key = {};
    key.v[0] = 3;
    return key;
}

// Marks [begin, end) of a log.
struct Range {
    size_t begin, end;
};

}  // namespace

struct Damage {
    // Marks since the last whole fill with `base`...
    Log drawn;
    // ...and those before it, whose pixels are logically `base` but still
    // hold what they drew wherever `drawn` has not covered them: the fill
    // clears them only when the pixels are next read (SettleStale), and then
    // only where the new marks did not land. A frame that redraws its dial in
    // place never clears the dial.
    Log stale;
    bool hasStale;
    // The first `elided` drawn marks repeat the stale ones and were not
    // written: their pixels are still there. A span repeated mark for mark is
    // not written again until the first mark that differs (or is not a
    // whole span) ends the repetition for the rest of the frame.
    size_t elided;
    bool repeating;
    // Calls elided after that, each the twin of a stale call: their marks in
    // each log, in ascending order, and the first stale call a later one may
    // pair with.
    std::vector<Range> pairedStale, pairedDrawn;
    size_t staleCursor;
    // Marks before this one are never extended: they belong to a finished
    // call (or to the one that is open, which began here), so every call's
    // marks say exactly what it drew.
    size_t mergeFrom;
    bool drawnAll;  // written anywhere: no log
    // Whether the marks with a pixel value are not written yet is the
    // bitmap's `writesDeferred` (see the top of the file).
    uint32_t base;
    uint64_t baseEpoch;  // bumped whenever every pixel is rewritten
    bool pending;        // logically all `pendingPixel`, not yet written
    uint32_t pendingPixel;
    // The window's picture as of the last whole copy: kept in `picture`, or
    // still one of the two logs above, which then change hands instead of
    // being copied at every frame.
    Log picture;
    enum { kOwn, kInDrawn, kInStale } pictureIn;
    // Spans copied in part since the whole copy (an expose's repaint), which
    // the picture no longer tells.
    std::vector<backend::PresentSpan> extra;
    uint32_t syncWindow;
    uint64_t syncSerial;  // 0: no whole copy yet
    uint64_t syncEpoch;
    size_t limit;  // most marks kept
    // Set by SettleStale when the stale log it settled was the picture, and
    // kept until the drawn log changes: the picture's marks that have no twin
    // among the drawn ones (`unpaired`), for the copy that follows at once.
    bool pairsKnown;
    std::vector<backend::PresentSpan> unpaired;
    // Scratch: the drawn marks by row, each as its index times two, plus one
    // where it is elided.
    std::vector<int> rowStarts, byRow, rowNext;
};

uint64_t g_serial = 0;
// The serial of the last copy each window got.
std::vector<std::pair<uint32_t, uint64_t>> g_windowSerials;

namespace {

std::vector<backend::PresentSpan> g_hintSpans;
std::vector<uint32_t> g_hintValues;
// Per row, the columns [lo, hi) the settling looks at (none: lo > hi), and
// the drawn marks that overlap them.
std::vector<int> g_wantLo, g_wantHi;
std::vector<int> g_selected;

inline void Want(int y, int x0, int x1) {
    g_wantLo[y] = std::min(g_wantLo[y], x0);
    g_wantHi[y] = std::max(g_wantHi[y], x1);
}

inline void Unwant(int y) {
    g_wantLo[y] = INT_MAX;
    g_wantHi[y] = INT_MIN;
}

std::vector<Range> g_matchedA, g_matchedB;
const std::vector<Range> g_none;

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

const Log& PictureLog(const Damage* d) {
    return d->pictureIn == Damage::kInDrawn ? d->drawn
                                            : d->pictureIn == Damage::kInStale ? d->stale
                                                                               : d->picture;
}

// Takes the picture out of a log that is about to change.
void KeepPicture(Damage* d) {
    if (d->pictureIn == Damage::kOwn) return;
    d->picture = PictureLog(d);
    d->pictureIn = Damage::kOwn;
}

void FillAll(Bitmap* b, uint32_t pixel) {
    b->tiles->FillAll(pixel);
    Damage* d = b->damage;
    d->base = pixel;
    d->pairsKnown = false;
    ++d->baseEpoch;  // ends any sync: the picture is no longer needed
    d->pictureIn = Damage::kOwn;
    d->drawn.Clear();
    d->stale.Clear();
    d->hasStale = false;
    d->elided = 0;
    d->mergeFrom = 0;
    d->repeating = false;
    d->pairedStale.clear();
    d->pairedDrawn.clear();
    d->drawnAll = false;
    d->pending = false;
    b->writesDeferred = true;  // every pixel is `base` in memory
}

bool SameKey(const CallKey& a, const CallKey& b) {
    for (size_t i = 0; i < sizeof a.v / sizeof a.v[0]; ++i)
        if (a.v[i] != b.v[i]) return false;
    return true;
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

// The marks of `a` and `b` past their common beginning and before their
// common end: [*from, aEnd) of a and [*from, bEnd) of b.
void Differing(const Log& a, const Log& b, size_t* from, size_t* aEnd, size_t* bEnd) {
    size_t na = a.marks.size(), nb = b.marks.size();
    size_t shortest = std::min(na, nb);
    size_t head = 0;
    while (head < shortest && SameMark(a, a.marks[head], b, b.marks[head])) ++head;
    size_t tail = 0;
    while (tail < shortest - head &&
           SameMark(a, a.marks[na - 1 - tail], b, b.marks[nb - 1 - tail]))
        ++tail;
    *from = head;
    *aEnd = na - tail;
    *bEnd = nb - tail;
}

bool SameCallMarks(const Log& a, const Call& ca, const Log& b, const Call& cb) {
    if (ca.markEnd - ca.markBegin != cb.markEnd - cb.markBegin) return false;
    for (size_t k = 0; k < ca.markEnd - ca.markBegin; ++k)
        if (!SameMark(a, a.marks[ca.markBegin + k], b, b.marks[cb.markBegin + k])) return false;
    return true;
}

bool Inside(const Call& c, size_t from, size_t end) {
    return c.markEnd != kOpenCall && c.markBegin >= from && c.markEnd <= end &&
           c.markBegin < c.markEnd;
}

// Pairs the calls of `a` and `b` that lie wholly between the logs' common
// beginning and end ([from, aEnd) and [from, bEnd)) and made the same marks
// with the same key, in the order of both logs (each call of b takes the
// first free match after the last one taken). Their marks, as ranges in
// ascending order, go to g_matchedA and g_matchedB.
void MatchCalls(const Log& a, const Log& b, size_t from, size_t aEnd, size_t bEnd) {
    g_matchedA.clear();
    g_matchedB.clear();
    size_t next = 0;
    for (const Call& cb : b.calls) {
        if (!Inside(cb, from, bEnd)) continue;
        for (size_t k = next; k < a.calls.size(); ++k) {
            const Call& ca = a.calls[k];
            if (!Inside(ca, from, aEnd) || !SameKey(ca.key, cb.key) ||
                !SameCallMarks(a, ca, b, cb))
                continue;
            g_matchedA.push_back(Range{ca.markBegin, ca.markEnd});
            g_matchedB.push_back(Range{cb.markBegin, cb.markEnd});
            next = k + 1;
            break;
        }
    }
}

// Appends the spans of marks [from, to) to g_hintSpans.
void AppendRun(const Mark* marks, size_t from, size_t to) {
    if (from >= to) return;
    // Reserved and pushed, not resized: each span is written once.
    g_hintSpans.reserve(g_hintSpans.size() + (to - from));
    for (size_t i = from; i < to; ++i)
        g_hintSpans.push_back(backend::PresentSpan{marks[i].y, marks[i].x0, marks[i].x1});
}

// The spans of marks [from, to) but those in `skip` (ascending ranges).
void AppendSpans(const std::vector<Mark>& marks, size_t from, size_t to,
                 const std::vector<Range>& skip) {
    size_t i = from;
    for (const Range& r : skip) {
        if (r.end <= i) continue;
        if (r.begin >= to) break;
        AppendRun(marks.data(), i, r.begin);
        i = r.end;
    }
    AppendRun(marks.data(), i, to);
}

// The marks of one log that have twins in the other, in ascending order:
// the repeated beginning, then the paired calls (`paired`, that log's side).
void Twins(const Damage* d, const std::vector<Range>& paired, std::vector<Range>* out) {
    out->clear();
    if (d->elided > 0) out->push_back(Range{0, d->elided});
    out->insert(out->end(), paired.begin(), paired.end());
}

// Calls visit(i) for the written drawn marks before `end`.
template <typename Visit>
void ForEachWritten(const std::vector<Range>& twins, size_t end, Visit visit) {
    size_t i = 0;
    for (const Range& t : twins) {
        for (; i < std::min(t.begin, end); ++i) visit(i);
        i = std::max(i, t.end);
    }
    for (; i < end; ++i) visit(i);
}

// The written marks that an elided one after them may overlap: those before
// the last paired call.
size_t UnderEnd(const Damage* d) {
    return d->pairedDrawn.empty() ? 0 : d->pairedDrawn.back().begin;
}

// Notes drawn marks [from, to) that overlap the columns wanted on their row.
void SelectMarks(const Mark* marks, size_t from, size_t to, int elided, int* counts) {
    const int* lo = g_wantLo.data();
    const int* hi = g_wantHi.data();
    for (size_t i = from; i < to; ++i) {
        const Mark& m = marks[i];
        if (m.x0 < hi[m.y] && m.x1 > lo[m.y]) {
            g_selected.push_back(static_cast<int>(i) * 2 + elided);
            ++counts[m.y + 1];
        }
    }
}

// Indexes by row the drawn marks that overlap the columns wanted on their
// row (a counting sort, so each row's marks stay in drawing order), each
// with whether it is elided (`twins`). A hand crosses few of a dial's marks:
// the others are passed over with a look at their row's wanted columns.
void IndexRows(Damage* d, int height, const std::vector<Range>& twins) {
    d->rowStarts.assign(static_cast<size_t>(height) + 1, 0);
    g_selected.clear();
    const Mark* marks = d->drawn.marks.data();
    int* counts = d->rowStarts.data();
    size_t i = 0;
    for (const Range& t : twins) {
        SelectMarks(marks, i, t.begin, 0, counts);
        SelectMarks(marks, t.begin, t.end, 1, counts);
        i = t.end;
    }
    SelectMarks(marks, i, d->drawn.marks.size(), 0, counts);
    for (int y = 0; y < height; ++y) counts[y + 1] += counts[y];
    d->byRow.resize(g_selected.size());
    d->rowNext.assign(d->rowStarts.begin(), d->rowStarts.end() - 1);
    for (int entry : g_selected) {
        int y = marks[entry >> 1].y;
        d->byRow[static_cast<size_t>(d->rowNext[y]++)] = entry;
    }
}

// Row y, columns [x0, x1) of the text a text mark names, as drawing it puts
// them: an elided text's pixels that something else covered.
void TextPixels(const Damage* d, uint32_t value, int y, int x0, int x1, uint32_t* out) {
    const Text& t = d->drawn.texts[value & ~kTagBits];
    layer::DrawText932(out, x1 - x0, x1 - x0, 1, t.x - x0, t.y - y, t.bytes.data(),
                       static_cast<int>(t.bytes.size()), t.color, t.background, nullptr);
}

// FixSpan for one pixel, a steep line's span: the last drawn mark over it
// decides alone (left as it is where that mark was written, its value where
// elided, `base` where there is none). Called for every pixel of an old
// hand, so kept small.
inline void FixPixel(Bitmap* b, int y, int x) {
    const Damage* d = b->damage;
    const int* entries = d->byRow.data();
    const Mark* marks = d->drawn.marks.data();
    int last = -1;
    for (int k = d->rowStarts[y], end = d->rowStarts[y + 1]; k < end; ++k) {
        const Mark& c = marks[entries[k] >> 1];
        if (c.x0 <= x && c.x1 > x) last = entries[k];
    }
    if (last < 0) {
        b->tiles->Set(x, y, d->base);
    } else if (last & 1) {
        uint32_t value = marks[last >> 1].value;
        if (value & kTextTag) TextPixels(d, value, y, x, x + 1, &value);
        b->tiles->Set(x, y, value);
    }
}

// Makes row y, columns [x0, x1) what the drawn marks say, except where a
// written mark is the last over a pixel (it was written after everything
// beneath it, so it shows already): the last elided mark's value, else
// `base`. The spans are a hand's, a few pixels; a wide one goes in pieces.
void FixSpan(Bitmap* b, int y, int x0, int x1) {
    constexpr int kPiece = 256;
    Damage* d = b->damage;
    const int* entries = d->byRow.data();
    int first = d->rowStarts[y], end = d->rowStarts[y + 1];
    const Mark* marks = d->drawn.marks.data();
    bool covered = false;
    for (int k = first; k < end && !covered; ++k) {
        const Mark& c = marks[entries[k] >> 1];
        covered = c.x0 < x1 && c.x1 > x0;
    }
    // Most of an old hand lies over nothing drawn now.
    if (!covered) {
        b->tiles->FillRun(x0, y, x1 - x0, d->base);
        return;
    }
    for (int p0 = x0; p0 < x1; p0 += kPiece) {
        int p1 = std::min(x1, p0 + kPiece);
        uint32_t values[kPiece];
        bool written[kPiece];
        for (int x = 0; x < p1 - p0; ++x) {
            values[x] = d->base;
            written[x] = false;
        }
        for (int k = first; k < end; ++k) {
            int entry = entries[k];
            const Mark& c = marks[entry >> 1];
            int from = std::max(c.x0, p0), to = std::min(c.x1, p1);
            if (from >= to) continue;
            // In drawing order, so the last mark over a pixel decides it. A
            // written text's pixels stay as they are, an elided one's are
            // drawn again.
            bool elided = (entry & 1) != 0;
            if (elided && (c.value & kTextTag))
                TextPixels(d, c.value, y, from, to, values + (from - p0));
            else
                std::fill(values + (from - p0), values + (to - p0), c.value);
            std::fill(written + (from - p0), written + (to - p0), !elided);
        }
        for (int x = p0; x < p1; ++x)
            if (!written[x - p0]) b->tiles->Set(x, y, values[x - p0]);
    }
}

// Rewrites where an elided mark lies over a written mark drawn before it:
// the written one reached the pixels, the elided one did not.
void FixUnderTwins(Bitmap* b, const std::vector<Range>& twins) {
    Damage* d = b->damage;
    ForEachWritten(twins, UnderEnd(d), [b, d](size_t i) {
        const Mark& w = d->drawn.marks[i];
        for (int k = d->rowStarts[w.y]; k < d->rowStarts[w.y + 1]; ++k) {
            int entry = d->byRow[k];
            const Mark& e = d->drawn.marks[static_cast<size_t>(entry >> 1)];
            if ((entry & 1) == 0 || static_cast<size_t>(entry >> 1) < i) continue;
            int from = std::max(w.x0, e.x0), to = std::min(w.x1, e.x1);
            if (from < to) FixSpan(b, w.y, from, to);
        }
    });
}

// True where a written drawn mark comes before the last paired call.
bool WrittenBeforeTwin(const Damage* d, const std::vector<Range>& twins) {
    if (d->pairedDrawn.empty()) return false;
    size_t covered = 0;
    for (const Range& t : twins) {
        if (t.begin > covered) return true;
        covered = t.end;
        if (&t == &twins.back()) break;
    }
    return false;
}

// Calls visit(y, x0, x1) for the spans the settle looks at: the stale ones
// left unpaired (g_hintSpans), and where `under`, the written drawn marks an
// elided one after them may overlap.
template <typename Visit>
void ForEachTarget(const Damage* d, bool under, Visit visit) {
    for (const backend::PresentSpan& m : g_hintSpans) visit(m.y, m.x0, m.x1);
    if (under)
        ForEachWritten(g_matchedB, UnderEnd(d), [d, visit](size_t i) {
            const Mark& w = d->drawn.marks[i];
            visit(w.y, w.x0, w.x1);
        });
}

// Makes the pixels what the drawn marks say, where stale ones still show or
// a written mark lies under an elided one (see the top of the file).
void SettleStale(Bitmap* b) {
    Damage* d = b->damage;
    d->pairsKnown = false;
    if (!d->hasStale) return;
    Twins(d, d->pairedStale, &g_matchedA);
    Twins(d, d->pairedDrawn, &g_matchedB);
    g_hintSpans.clear();
    AppendSpans(d->stale.marks, 0, d->stale.marks.size(), g_matchedA);
    bool under = WrittenBeforeTwin(d, g_matchedB);
    if (!g_hintSpans.empty() || under) {
        // Kept between settles with no row wanted; only the rows set are
        // cleared again (below), not the whole height.
        if (g_wantLo.size() < static_cast<size_t>(b->height)) {
            g_wantLo.resize(static_cast<size_t>(b->height), INT_MAX);
            g_wantHi.resize(static_cast<size_t>(b->height), INT_MIN);
        }
        ForEachTarget(d, under, [](int y, int x0, int x1) { Want(y, x0, x1); });
        IndexRows(d, b->height, g_matchedB);
        const size_t spans = g_hintSpans.size();
        for (size_t k = 0; k < spans; ++k) {
            // An old hand's pixels lie on rows far apart; inside a tile a
            // row is 128 bytes from the next, a stride the processor's own
            // prefetch follows.
            const backend::PresentSpan& m = g_hintSpans[k];
            if (m.x1 - m.x0 == 1)
                FixPixel(b, m.y, m.x0);
            else
                FixSpan(b, m.y, m.x0, m.x1);
        }
        if (under) FixUnderTwins(b, g_matchedB);
        // The same spans again, cheaper than a push per span to list them.
        ForEachTarget(d, under, [](int y, int, int) { Unwant(y); });
    }
    d->repeating = false;
    if (d->pictureIn == Damage::kInStale) {
        std::swap(d->picture, d->stale);
        d->pictureIn = Damage::kOwn;
        d->unpaired.swap(g_hintSpans);
        d->pairsKnown = true;
    }
    d->stale.Clear();
    d->hasStale = false;
    d->pairedStale.clear();
}

// Writes the deferred marks, in their order: a later one lies over an
// earlier one. Text and copy marks were written when they were made, over
// no deferred mark (PrepareDirectWrite).
void Materialize(Bitmap* b) {
    Damage* d = b->damage;
    // With no marks the memory is all `base`: still nothing to write.
    if (!d || !b->writesDeferred || d->drawn.marks.empty()) return;
    b->writesDeferred = false;
    for (const Mark& m : d->drawn.marks)
        if ((m.value & kTagBits) == 0) b->tiles->FillRun(m.x0, m.y, m.x1 - m.x0, m.value);
}

void MaterializeHook(void* bitmap) { Materialize(static_cast<Bitmap*>(bitmap)); }

bool InSync(const Damage* d, uint32_t window) {
    return d->syncSerial != 0 && d->syncWindow == window &&
           WindowSerial(window) == d->syncSerial && d->syncEpoch == d->baseEpoch && !d->drawnAll;
}

// Past the limit the bitmap stops knowing where it was drawn. The stale
// pixels are settled first, while the marks still tell where the new ones
// went: the marks of the call being noted among them, since its pixels are
// already written (a mark is noted after its pixels) and settling would undo
// whatever of them lies on a stale mark. What comes later is drawn over the
// settled pixels anyway.
void CheckLimit(Bitmap* b) {
    Damage* d = b->damage;
    if (d->drawn.marks.size() <= d->limit) return;
    Materialize(b);
    SettleStale(b);
    d->drawnAll = true;
    d->drawn.Clear();
    d->mergeFrom = 0;
}

inline void PushMark(Damage* d, const Mark& mark) {
    d->repeating = false;
    d->pairsKnown = false;
    if (d->pictureIn == Damage::kInDrawn) KeepPicture(d);
    // Field by field: a mark put together on the stack and copied whole
    // waits for its four stores to reach the copy's wide load.
    Mark& m = d->drawn.marks.emplace_back();
    m.y = mark.y;
    m.x0 = mark.x0;
    m.x1 = mark.x1;
    m.value = mark.value;
}

// Inline with the limit asked here: a steep line adds a mark for every pixel.
inline void AddMark(Bitmap* b, const Mark& mark) {
    PushMark(b->damage, mark);
    if (b->damage->drawn.marks.size() > b->damage->limit) CheckLimit(b);
}

}  // namespace

Damage* NewDamage(int width, int height) {
    Damage* d = new Damage{};
    d->base = 0;  // a fresh bitmap is zeroed, its lines deferred (CreateCompatibleBitmap)
    d->pictureIn = Damage::kOwn;
    d->limit = std::max<size_t>(1024, static_cast<size_t>(width) * height / 64);
    return d;
}

void FreeDamage(Damage* damage) { delete damage; }

bool RepeatSpan(Bitmap* b, int y, int x0, int x1, uint32_t pixel) {
    Damage* d = b->damage;
    if (!d || !d->repeating || d->drawnAll) return false;
    size_t next = d->drawn.marks.size();
    if (next >= d->stale.marks.size() || next >= d->limit) {
        d->repeating = false;
        return false;
    }
    const Mark old = d->stale.marks[next];
    if (old.y != y || old.x0 != x0 || old.x1 != x1 || old.value != pixel) {
        d->repeating = false;
        return false;
    }
    if (d->pictureIn == Damage::kInDrawn) KeepPicture(d);
    d->pairsKnown = false;
    d->drawn.marks.push_back(old);
    d->elided = next + 1;
    return true;
}

void NoteSpan(Bitmap* b, int y, int x0, int x1, uint32_t pixel) {
    Damage* d = b->damage;
    if (!d || d->drawnAll) return;
    d->pairsKnown = false;
    std::vector<Mark>& marks = d->drawn.marks;
    // Never into an elided mark: it must stay the stale one's twin.
    if (marks.size() > std::max(d->elided, d->mergeFrom) && d->pictureIn != Damage::kInDrawn) {
        // A line walks pixel by pixel: pieces of one value that touch on a
        // row are one mark.
        Mark& last = marks.back();
        if (last.y == y && last.value == pixel && x0 <= last.x1 && x1 >= last.x0) {
            last.x0 = std::min(last.x0, x0);
            last.x1 = std::max(last.x1, x1);
            return;
        }
    }
    AddMark(b, Mark{y, x0, x1, pixel});
}

namespace {

// While repeating, the drawn log is the stale one's beginning, mark for
// mark; the stale call that began where it ends is the candidate.
bool RepeatInStep(Damage* d, const CallKey& key) {
    size_t n = d->drawn.calls.size();
    if (n >= d->stale.calls.size()) return false;
    const Call& old = d->stale.calls[n];
    if (old.markEnd == kOpenCall || old.markBegin != d->drawn.marks.size() ||
        old.textBegin != d->drawn.texts.size() || old.textEnd != old.textBegin ||
        !SameKey(old.key, key))
        return false;
    if (d->pictureIn == Damage::kInDrawn) KeepPicture(d);
    d->pairsKnown = false;
    const Log& stale = d->stale;
    d->drawn.marks.insert(d->drawn.marks.end(), stale.marks.begin() + old.markBegin,
                          stale.marks.begin() + old.markEnd);
    d->drawn.calls.push_back(old);
    d->elided = d->drawn.marks.size();
    d->mergeFrom = d->elided;
    d->staleCursor = n + 1;
    return true;
}

// How many stale calls past the last pair a call looks for its twin in, so
// that a long log with a changed call costs no more than a few passes.
constexpr size_t kPairLookahead = 64;

// Takes stale call k as the twin of the call being made: its marks (and
// its text, which the copied marks then name in the drawn log) are noted as
// elided ones, paired with the stale ones.
void TakeTwin(Damage* d, size_t k) {
    const Log& stale = d->stale;
    const Call& old = stale.calls[k];
    if (d->pictureIn == Damage::kInDrawn) KeepPicture(d);
    d->pairsKnown = false;
    d->repeating = false;
    size_t begin = d->drawn.marks.size();
    d->drawn.marks.insert(d->drawn.marks.end(), stale.marks.begin() + old.markBegin,
                          stale.marks.begin() + old.markEnd);
    size_t end = d->drawn.marks.size();
    size_t texts = d->drawn.texts.size();
    if (old.textEnd > old.textBegin) {
        d->drawn.texts.push_back(stale.texts[old.textBegin]);
        for (size_t m = begin; m < end; ++m)
            d->drawn.marks[m].value = kTextTag | static_cast<uint32_t>(texts);
    }
    d->drawn.calls.push_back(Call{old.key, begin, end, texts, d->drawn.texts.size()});
    d->pairedStale.push_back(Range{old.markBegin, old.markEnd});
    d->pairedDrawn.push_back(Range{begin, end});
    d->mergeFrom = end;
    d->staleCursor = k + 1;
}

// Past the repetition: the first stale call after the last pair with the
// same key (and no text, whose marks name their log's texts) is the twin.
// The stale marks skipped over stay unpaired and are settled.
bool PairLater(Damage* d, const CallKey& key) {
    const Log& stale = d->stale;
    size_t last = std::min(stale.calls.size(), d->staleCursor + kPairLookahead);
    for (size_t k = d->staleCursor; k < last; ++k) {
        const Call& old = stale.calls[k];
        if (old.markEnd == kOpenCall || old.markBegin < d->elided ||
            old.textBegin != old.textEnd || !SameKey(old.key, key))
            continue;
        TakeTwin(d, k);
        return true;
    }
    return false;
}

}  // namespace

bool RepeatCall(Bitmap* b, const CallKey& key) {
    Damage* d = b->damage;
    if (!d || !d->hasStale || d->drawnAll) return false;
    if (d->repeating && RepeatInStep(d, key)) return true;
    return PairLater(d, key);
}

void BeginCall(Bitmap* b, const CallKey& key) {
    Damage* d = b->damage;
    if (!d || d->drawnAll) return;
    size_t marks = d->drawn.marks.size();
    d->drawn.calls.push_back(Call{key, marks, kOpenCall, d->drawn.texts.size(), 0});
    d->mergeFrom = marks;
}

void EndCall(Bitmap* b) {
    Damage* d = b->damage;
    if (!d || d->drawnAll || d->drawn.calls.empty()) return;
    Call& call = d->drawn.calls.back();
    call.markEnd = d->drawn.marks.size();
    call.textEnd = d->drawn.texts.size();
    d->mergeFrom = call.markEnd;
}

void NoteCopy(Bitmap* b, int y, int x0, int x1) {
    Damage* d = b->damage;
    if (d && !d->drawnAll) AddMark(b, Mark{y, x0, x1, kUnknownTag});
}

void NoteText(Bitmap* b, const RECT& box, int x, int y, const char* bytes, int count,
              uint32_t color, uint32_t background) {
    Damage* d = b->damage;
    if (!d || d->drawnAll) return;
    if (d->pictureIn == Damage::kInDrawn) KeepPicture(d);
    uint32_t index = static_cast<uint32_t>(d->drawn.texts.size());
    d->drawn.texts.push_back(Text{x, y, color, background, std::string(bytes, count)});
    // Every row of the box is written already: all are noted before the
    // limit can settle the stale pixels.
    size_t begin = d->drawn.marks.size();
    for (int row = box.top; row < box.bottom; ++row)
        PushMark(d, Mark{row, box.left, box.right, kTextTag | index});
    // A call of its own, so that the next frame can repeat it (RepeatText).
    d->drawn.calls.push_back(Call{TextKey(), begin, d->drawn.marks.size(), index, index + 1});
    d->mergeFrom = d->drawn.marks.size();
    CheckLimit(b);
}

namespace {

bool SameText(const Text& t, int x, int y, const char* bytes, int count, uint32_t color,
              uint32_t background) {
    return t.x == x && t.y == y && t.color == color && t.background == background &&
           t.bytes.size() == static_cast<size_t>(count) &&
           t.bytes.compare(0, t.bytes.size(), bytes, static_cast<size_t>(count)) == 0;
}

// A stale text call that drew this text over this box, as PairLater looks
// for a line's twin; the stale calls' count if there is none.
size_t FindStaleText(const Damage* d, const RECT& box, int x, int y, const char* bytes, int count,
                     uint32_t color, uint32_t background) {
    const Log& stale = d->stale;
    size_t last = std::min(stale.calls.size(), d->staleCursor + kPairLookahead);
    for (size_t k = d->staleCursor; k < last; ++k) {
        const Call& old = stale.calls[k];
        // Only NoteText makes calls of this key: one text, a mark a row.
        if (old.markEnd == kOpenCall || old.markBegin < d->elided || old.markBegin == old.markEnd ||
            !SameKey(old.key, TextKey()))
            continue;
        // A text's marks are the rows of its box, top to bottom.
        const Mark& top = stale.marks[old.markBegin];
        if (top.y == box.top && top.x0 == box.left && top.x1 == box.right &&
            old.markEnd - old.markBegin == static_cast<size_t>(box.bottom - box.top) &&
            SameText(stale.texts[old.textBegin], x, y, bytes, count, color, background))
            return k;
    }
    return stale.calls.size();
}

}  // namespace

bool RepeatText(Bitmap* b, const RECT& box, int x, int y, const char* bytes, int count,
                uint32_t color, uint32_t background) {
    Damage* d = b->damage;
    if (!d || !d->hasStale || d->drawnAll) return false;
    size_t k = FindStaleText(d, box, x, y, bytes, count, color, background);
    if (k == d->stale.calls.size()) return false;
    TakeTwin(d, k);
    CheckLimit(b);
    return true;
}

void SolidFill(Bitmap* b, uint32_t pixel) {
    Damage* d = b->damage;
    if (!d) {
        b->tiles->FillAll(pixel);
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
    // The pixels are `base` but for the drawn marks, which become the stale
    // ones: their pixels must be there.
    Materialize(b);
    SettleStale(b);
    d->pairsKnown = false;
    std::swap(d->stale, d->drawn);
    d->hasStale = !d->stale.marks.empty();
    // Nothing was drawn since the pixels were last all `base`: they still are.
    b->writesDeferred = !d->hasStale;
    d->elided = 0;
    d->mergeFrom = 0;
    d->repeating = d->hasStale;
    d->staleCursor = 0;
    d->pairedStale.clear();
    d->pairedDrawn.clear();
    if (d->pictureIn == Damage::kInDrawn) d->pictureIn = Damage::kInStale;
    if (d->pictureIn == Damage::kInStale && !d->hasStale) KeepPicture(d);
    d->drawn.Clear();
}

void SettlePending(Bitmap* b) {
    if (b->damage && b->damage->pending) FillAll(b, b->damage->pendingPixel);
}

void SettleForPresent(Bitmap* b) {
    if (!b->damage) return;
    if (b->damage->pending) FillAll(b, b->damage->pendingPixel);
    SettleStale(b);
}

void Settle(Bitmap* b) {
    SettleForPresent(b);
    Materialize(b);
}

void PrepareDirectWrite(Bitmap* b, const RECT& box) {
    Damage* d = b->damage;
    if (!d || !b->writesDeferred) return;
    for (const Mark& m : d->drawn.marks)
        if ((m.value & kTagBits) == 0 && m.y >= box.top && m.y < box.bottom && m.x0 < box.right &&
            m.x1 > box.left) {
            Materialize(b);
            return;
        }
}

namespace {

// A copy of the whole tracked bitmap to the whole window at its place: the
// window's picture becomes the bitmap's log.
bool WholeCopy(const Surface& w, const RECT& box, const Damage* d, int sx, int sy) {
    return d && box.left == 0 && box.top == 0 && box.right == w.width && box.bottom == w.height &&
           sx == 0 && sy == 0 && !d->drawnAll;
}

}  // namespace

void PresentBitmap(const Surface& w, const RECT& box, const Surface& src, int sx, int sy) {
    int width = box.right - box.left, height = box.bottom - box.top;
    Damage* d = src.bitmap ? src.bitmap->damage : nullptr;
    // Window pixel (x, y) is bitmap pixel (x, y): the spans need no shift.
    bool inPlace = d && sx == box.left && sy == box.top && !d->drawnAll;
    bool inSync = inPlace && InSync(d, w.windowId);
    // Deferred marks go as the hint's values only with a first copy over
    // `base`; any other copy reads the pixels.
    bool deferred = d && src.bitmap->writesDeferred;
    bool valued = deferred && inPlace && !inSync;
    if (deferred && !valued) Materialize(src.bitmap);
    backend::PresentHint hint = {};
    g_hintSpans.clear();
    if (inSync) {
        if (d->pictureIn != Damage::kInDrawn && d->pairsKnown) {
            // The source was read for this copy (GetSurface, kRead), which
            // settled the stale log that was the picture: its pairs hold.
            g_hintSpans.assign(d->unpaired.begin(), d->unpaired.end());
            Twins(d, d->pairedDrawn, &g_matchedB);
            AppendSpans(d->drawn.marks, 0, d->drawn.marks.size(), g_matchedB);
        } else if (d->pictureIn != Damage::kInDrawn) {
            size_t from = 0, pictureEnd = 0, drawnEnd = 0;
            const Log& picture = PictureLog(d);
            Differing(picture, d->drawn, &from, &pictureEnd, &drawnEnd);
            MatchCalls(picture, d->drawn, from, pictureEnd, drawnEnd);
            AppendSpans(picture.marks, from, pictureEnd, g_matchedA);
            AppendSpans(d->drawn.marks, from, drawnEnd, g_matchedB);
        }
        size_t own = g_hintSpans.size();
        g_hintSpans.insert(g_hintSpans.end(), d->extra.begin(), d->extra.end());
        hint = backend::PresentHint{g_hintSpans.data(), static_cast<int>(g_hintSpans.size()),
                                    false, 0};
        // A part only: the spans stay candidates until a whole copy (a
        // whole one clears them below).
        if (!WholeCopy(w, box, d, sx, sy))
            d->extra.insert(d->extra.end(), g_hintSpans.begin(), g_hintSpans.begin() + own);
    } else if (inPlace) {
        AppendSpans(d->drawn.marks, 0, d->drawn.marks.size(), g_none);
        hint = backend::PresentHint{g_hintSpans.data(), static_cast<int>(g_hintSpans.size()),
                                    true, d->base};
        if (valued) {
            g_hintValues.clear();
            for (const Mark& m : d->drawn.marks)
                g_hintValues.push_back((m.value & kTagBits) != 0 ? backend::kWrittenSpan : m.value);
            hint.values = g_hintValues.data();
            hint.materialize = MaterializeHook;
            hint.context = src.bitmap;
        }
    }
    backend::PresentPixels(w.windowId, box.left, box.top, width, height, *src.tiles, sx, sy,
                           inPlace ? &hint : nullptr);
    if (WholeCopy(w, box, d, sx, sy)) {
        // The window's picture is now the bitmap's log.
        d->pictureIn = Damage::kInDrawn;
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
