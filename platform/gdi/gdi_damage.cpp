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
// and then black is never written at all. Where the log grows past a limit,
// or cannot grow for want of memory, the bitmap stops knowing, and the next
// whole fill writes every pixel.
//
// The log also records the calls that made its marks (lines, ellipses,
// texts), each with the key that decides its pixels. After a whole fill
// with `base` the old log is `stale`: its pixels still hold what it drew
// wherever the new marks have not covered them. A call whose key is that of
// a stale call takes that call's marks as elided ones without drawing: they
// are what it would write, and their pixels are still there. Marks never
// merge across calls, so a call's marks are its own. While everything drawn
// so far repeats the stale log mark for mark, single spans are elided too.
// Past the first difference a call still pairs with a later stale call of
// its key, the pairs in the order of both logs (each call takes the first
// match after the last one paired), so a clock whose second hand moved
// still elides the hands drawn after it. A repeated text is not drawn; where
// the settling needs its pixels it draws the text's rows apart.
//
// Then the pixels are `base`, the stale marks and the written drawn marks on
// top, in that order, and a pixel can be wrong only (a) under a stale mark
// left unpaired, which must show what the drawn marks say there, or (b)
// under a written mark that an elided mark drawn after it overlaps. Under
// anything else the covering stale and drawn marks pair one for one, in the
// same order, so the last of each is one pair and holds one value. Before
// the pixels are read, the settling rewrites (a) and (b) with the last
// elided mark over each pixel, or `base`, leaving alone what a written mark
// decides.
//
// A bitmap whose pixels are all `base` in memory (a fresh one, or one just
// filled whole) leaves its lines unwritten (`deferred`): their marks say
// everything about them, and they are written in order the first time
// anything needs the memory. A window's first copy of such a bitmap is sent
// from the marks, so the first frame reaches the display before the
// bitmap's pages are touched.
//
// Each window keeps what it was last sent (WindowPicture): after a copy of
// a whole bitmap at its own position, that bitmap's log, held by the bitmap
// while it is one of its two logs (they change hands instead of being
// copied each frame) and taken out by the one function that changes a log.
// While the window's picture comes from the bitmap, the window and the
// bitmap are each `base` plus their log, and a pixel can differ only under a
// mark past the two logs' common beginning and before their common end, or
// under a call of either that has no twin (same key, same marks) in the
// other, the twins paired in the order of both. The copy names those marks,
// and the spans copied in part since, to the backend. When the picture is
// the stale log just settled (a frame copied whole, as the clock's are),
// the settle's own pairs say the same more cheaply: only the unpaired stale
// marks and the written drawn ones can differ. So a clock's frame names its
// second hand's two positions.
#include "gdi_internal.h"
#include "growth.h"
#include "present/present.h"

#include <limits.h>

#include <algorithm>
#include <memory>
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

// Room for one more mark past those a log holds. The drawn log always has
// it (see Logs::PushMark), so that a steep line's push of a mark for every
// pixel never reallocates; it is made again once used up.
__attribute__((noinline)) bool Spare(std::vector<Mark>* marks) { return layer::Room(marks, 1); }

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

// The marks of the calls paired between two logs, in each, as ascending
// ranges.
struct Pairs {
    std::vector<Range> a, b;
};

// Scratch a frame reuses, so that it allocates nothing once the vectors have
// grown: handed to whatever fills a part, which returns or appends to it.
struct Scratch {
    std::vector<present::Span> spans;   // a hint's spans, or the settle's targets
    std::vector<uint32_t> values;       // a first frame's values, span by span
    std::vector<Range> twinsA, twinsB;  // the marks with twins, in each log
    Pairs pairs;                        // the calls a copy pairs with the picture's
    // Per row, the columns [lo, hi) the settling looks at (none: lo > hi),
    // kept so between settles; and the drawn marks that overlap them.
    std::vector<int> wantLo, wantHi, selected;
};

Scratch g_scratch;
const std::vector<Range> g_none;

// What a window was last sent by a whole copy of a tracked bitmap: the
// picture (that bitmap's log as of the copy) and the spans copied in part
// since (an expose's repaint), which the picture no longer tells. Kept while
// the bitmap is its source: anything else sent to the window, a whole fill
// of the bitmap, its limit or its end makes the window forget it.
class WindowPicture {
public:
    explicit WindowPicture(uint32_t window) : window_(window) {}
    uint32_t window() const { return window_; }
    const Damage* source() const { return source_; }
    bool inDrawn() const { return in_ == kInDrawn; }
    const Log& Picture() const;
    // The settle's pairs, where they hold: the picture's marks with no twin
    // among the drawn ones.
    bool pairsKnown() const { return pairsKnown_; }
    const std::vector<present::Span>& unpaired() const { return unpaired_; }
    const std::vector<present::Span>& extra() const { return extra_; }
    // Where the spans cannot be kept, the window forgets its picture: its
    // next copy is compared in full.
    void AddExtra(const present::Span* begin, const present::Span* end) {
        if (!layer::AppendRange(&extra_, begin, end)) Forget();
    }

    // The window got the whole of `d`: its picture is d's drawn log.
    void Show(Damage* d);
    void Forget();

    // Told by the source's Logs, which hold the picture while it is theirs.
    void DrawnChanging() {
        pairsKnown_ = false;
        if (in_ == kInDrawn) Keep();
    }
    void ForgetPairs() { pairsKnown_ = false; }
    // The drawn log became the stale one; an empty stale log is reused as
    // the drawn one before any settle, so the picture leaves it.
    void DrawnToStale(bool staleEmpty) {
        if (in_ == kInDrawn) in_ = kInStale;
        if (in_ == kInStale && staleEmpty) Keep();
    }
    // The stale log is settled: a picture in it is taken (swapped, not
    // copied) with the settle's unpaired stale marks.
    void StaleSettled(Log* stale, std::vector<present::Span>* unpaired) {
        if (in_ != kInStale) return;
        std::swap(own_, *stale);
        in_ = kOwn;
        unpaired_.swap(*unpaired);
        pairsKnown_ = true;
    }
    void SourceShows() { in_ = kInDrawn; }

private:
    // Takes the picture out of a log of the source's that is about to change.
    void Keep();

    uint32_t window_;
    Damage* source_ = nullptr;  // null: no picture
    // Where the picture is: here in `own_`, or still one of the source's two
    // logs, which then change hands instead of being copied at every frame.
    enum Where { kOwn, kInDrawn, kInStale } in_ = kOwn;
    Log own_;
    std::vector<present::Span> extra_;
    // Set by the settle of the stale log that was the picture, and kept
    // until the drawn log changes, for the copy that follows at once.
    bool pairsKnown_ = false;
    std::vector<present::Span> unpaired_;
};

// Every window that was sent a bitmap's whole copy, by window id.
std::vector<std::unique_ptr<WindowPicture>> g_pictures;
// Counts ForgetPresented's calls: a backend that could not carry out a
// present (no memory for the window's copy) calls it during the present,
// which then leaves the window with no picture.
unsigned g_forgets = 0;

WindowPicture* FindPicture(uint32_t window) {
    for (const auto& p : g_pictures)
        if (p->window() == window) return p.get();
    return nullptr;
}

// The drawn and stale logs and the repetition between them. A log changes
// only through these functions, which first take the window's picture out
// of it and forget the settle's pairs (`viewer`: the window whose picture is
// this bitmap's, or null).
class Logs {
public:
    Logs() = default;
    Logs(const Logs&) = delete;  // the views below name this object's logs
    Logs& operator=(const Logs&) = delete;

    // Read-only views of the two logs: the marks since the last whole fill
    // with `base`...
    const Log& drawn = drawn_;
    // ...and those before it, whose pixels are logically `base` but still
    // hold what they drew wherever `drawn` has not covered them: the fill
    // clears them only when the pixels are next read (SettleStale), and then
    // only where the new marks did not land. A frame that redraws its dial
    // in place never clears the dial.
    const Log& stale = stale_;

    bool hasStale() const { return hasStale_; }
    bool drawnAll() const { return drawnAll_; }
    bool repeating() const { return repeating_; }
    size_t elided() const { return elided_; }
    size_t staleCursor() const { return staleCursor_; }
    const std::vector<Range>& pairedStale() const { return pairedStale_; }
    const std::vector<Range>& pairedDrawn() const { return pairedDrawn_; }
    WindowPicture* viewer() const { return viewer_; }
    // The drawn log, to be changed: the picture is taken out of it first,
    // and the settle's pairs, which it decides, are forgotten.
    Log& ChangeDrawn() {
        if (viewer_) viewer_->DrawnChanging();
        return drawn_;
    }

    // Room in the drawn log for what a direct write is about to note (its
    // rows, a text and its call), so that noting its pixels, already written
    // by then, cannot fail; the spare mark stays. Here and below, false where
    // memory runs out: the logs are then as they were, and the caller stops
    // logging.
    bool RoomFor(size_t marks, size_t texts, size_t calls) {
        bool room = layer::Room(&drawn_.marks, marks + 1);
        Recheck();
        return room && layer::Room(&drawn_.texts, texts) && layer::Room(&drawn_.calls, calls);
    }
    // Whether the drawn log has its spare mark, making it where not.
    bool HasSpare() {
        bool spare = drawn_.marks.capacity() > drawn_.marks.size() || Spare(&drawn_.marks);
        Recheck();
        return spare;
    }
    // The most marks kept (past them the bitmap stops logging).
    void SetLimit(size_t limit) {
        limit_ = limit;
        Recheck();
    }
    size_t limit() const { return limit_; }
    // Whether a push that left this many marks needs a look: past the
    // limit, or the spare mark used. One comparison for a steep line's
    // every pixel.
    bool NeedsLook(size_t marks) const { return marks > lookPast_; }

    // A new mark of the call being drawn, in the spare room; returns how
    // many there are. The caller makes the spare again (AddMark). Field by
    // field: a mark put together on the stack and copied whole waits for its
    // four stores to reach the copy's wide load.
    size_t PushMark(int y, int x0, int x1, uint32_t value) {
        repeating_ = false;
        Mark& m = ChangeDrawn().marks.emplace_back();
        m.y = y;
        m.x0 = x0;
        m.x1 = x1;
        m.value = value;
        return drawn_.marks.size();
    }
    // Extends the last mark by a span of the call being drawn that touches
    // it on its row with its value: a line walks pixel by pixel, and such
    // pieces are one mark. False where they are not, or where the last mark
    // may not grow: an elided one must stay the stale one's twin, one of a
    // finished call is that call's, and the picture's is the window's.
    bool ExtendLast(int y, int x0, int x1, uint32_t value) {
        const size_t n = drawn_.marks.size();
        if (n <= elided_ || n <= mergeFrom_ || (viewer_ && viewer_->inDrawn())) return false;
        Mark& last = drawn_.marks[n - 1];
        if (last.y != y || last.value != value || x0 > last.x1 || x1 < last.x0) return false;
        if (viewer_) viewer_->ForgetPairs();
        last.x0 = std::min(last.x0, x0);
        last.x1 = std::max(last.x1, x1);
        return true;
    }

    // The span repeats stale mark `next` (the drawn log's size): noted as
    // elided.
    bool RepeatMark() {
        size_t next = drawn_.marks.size();
        std::vector<Mark>& marks = ChangeDrawn().marks;
        bool room = layer::Room(&marks, 2);
        Recheck();
        if (!room) return false;
        marks.push_back(stale_.marks[next]);
        elided_ = next + 1;
        return true;
    }
    void StopRepeating() { repeating_ = false; }

    // Stale call n repeats at the drawn log's end, with everything before it:
    // its marks are noted as elided.
    bool RepeatCall(size_t n) {
        const Call& old = stale_.calls[n];
        Log& log = ChangeDrawn();
        if (!RoomFor(old.markEnd - old.markBegin, 0, 1)) return false;
        log.marks.insert(log.marks.end(), stale_.marks.begin() + old.markBegin,
                         stale_.marks.begin() + old.markEnd);
        log.calls.push_back(old);
        elided_ = log.marks.size();
        mergeFrom_ = elided_;
        staleCursor_ = n + 1;
        return true;
    }

    // Takes stale call k as the twin of the call being made: its marks (and
    // its text, which the copied marks then name in the drawn log) are noted
    // as elided ones, paired with the stale ones.
    bool TakeTwin(size_t k) {
        const Call& old = stale_.calls[k];
        Log& log = ChangeDrawn();
        if (!RoomFor(old.markEnd - old.markBegin, 1, 1) || !layer::Room(&pairedStale_, 1) ||
            !layer::Room(&pairedDrawn_, 1))
            return false;
        repeating_ = false;
        size_t begin = log.marks.size();
        log.marks.insert(log.marks.end(), stale_.marks.begin() + old.markBegin,
                         stale_.marks.begin() + old.markEnd);
        size_t end = log.marks.size();
        size_t texts = log.texts.size();
        if (old.textEnd > old.textBegin) {
            log.texts.push_back(stale_.texts[old.textBegin]);
            for (size_t m = begin; m < end; ++m)
                log.marks[m].value = kTextTag | static_cast<uint32_t>(texts);
        }
        log.calls.push_back(Call{old.key, begin, end, texts, log.texts.size()});
        pairedStale_.push_back(Range{old.markBegin, old.markEnd});
        pairedDrawn_.push_back(Range{begin, end});
        mergeFrom_ = end;
        staleCursor_ = k + 1;
        return true;
    }

    // Around a call that is drawn, so that the next frame can repeat it.
    bool BeginCall(const CallKey& key) {
        Log& log = ChangeDrawn();
        if (!layer::Room(&log.calls, 1)) return false;
        size_t marks = log.marks.size();
        log.calls.push_back(Call{key, marks, kOpenCall, log.texts.size(), 0});
        mergeFrom_ = marks;
        return true;
    }
    void EndCall() {
        Log& log = ChangeDrawn();
        if (log.calls.empty()) return;
        Call& call = log.calls.back();
        call.markEnd = log.marks.size();
        call.textEnd = log.texts.size();
        mergeFrom_ = call.markEnd;
    }

    // A text of its own call, a mark a row of its box, so that the next
    // frame can repeat it.
    bool AddText(const RECT& box, int x, int y, const char* bytes, int count, uint32_t color,
                 uint32_t background) {
        Log& log = ChangeDrawn();
        const size_t rows = static_cast<size_t>(box.bottom - box.top);
        Text text = {x, y, color, background, std::string()};
        if (!RoomFor(rows, 1, 1) ||
            !layer::Try([&text, bytes, count] { text.bytes.assign(bytes, count); }))
            return false;
        uint32_t index = static_cast<uint32_t>(log.texts.size());
        log.texts.push_back(std::move(text));
        size_t begin = log.marks.size();
        for (int row = box.top; row < box.bottom; ++row)
            PushMark(row, box.left, box.right, kTextTag | index);
        log.calls.push_back(Call{TextKey(), begin, log.marks.size(), index, index + 1});
        mergeFrom_ = log.marks.size();
        return true;
    }

    // A whole fill with `base`: the drawn marks become the stale ones (the
    // stale ones settled already), and the picture goes with its log.
    void Refill() {
        // Not ChangeDrawn: the picture is not copied, it changes hands.
        ForgetPairs();
        std::swap(stale_, drawn_);
        Recheck();
        hasStale_ = !stale_.marks.empty();
        elided_ = 0;
        mergeFrom_ = 0;
        repeating_ = hasStale_;
        staleCursor_ = 0;
        pairedStale_.clear();
        pairedDrawn_.clear();
        if (viewer_) viewer_->DrawnToStale(!hasStale_);
        drawn_.Clear();
    }

    // The settle's pairs no longer hold (a settle begins).
    void ForgetPairs() {
        if (viewer_) viewer_->ForgetPairs();
    }

    // The stale log is settled: its pixels are no longer needed. A picture
    // in it goes to the window with the settle's unpaired stale marks (the
    // scratch's spans, swapped, not copied).
    void DropStale(std::vector<present::Span>* unpaired) {
        repeating_ = false;
        if (viewer_) viewer_->StaleSettled(&stale_, unpaired);
        stale_.Clear();
        hasStale_ = false;
        pairedStale_.clear();
    }

    // Every pixel is rewritten (`drawnAll`: written anywhere, no log): the
    // logs say nothing more, and no window's picture comes from them.
    void Reset(bool drawnAll) {
        if (viewer_) viewer_->Forget();
        drawn_.Clear();
        stale_.Clear();
        hasStale_ = false;
        elided_ = 0;
        mergeFrom_ = 0;
        repeating_ = false;
        pairedStale_.clear();
        pairedDrawn_.clear();
        drawnAll_ = drawnAll;
    }

    // The window's picture is now the drawn log: the one window whose
    // picture these logs hold (another one forgets its own).
    void Show(WindowPicture* window) {
        if (viewer_ && viewer_ != window) viewer_->Forget();
        viewer_ = window;
        window->SourceShows();
    }
    void Unshow() { viewer_ = nullptr; }

private:
    // Where the drawn log's room may have changed.
    void Recheck() { lookPast_ = std::min(limit_, drawn_.marks.capacity() - 1); }

    Log drawn_, stale_;
    size_t limit_ = 0, lookPast_ = 0;
    bool hasStale_ = false;
    bool drawnAll_ = false;
    // The first `elided_` drawn marks repeat the stale ones and were not
    // written: their pixels are still there. A span repeated mark for mark
    // is not written again until the first mark that differs (or is not a
    // whole span) ends the repetition for the rest of the frame.
    size_t elided_ = 0;
    bool repeating_ = false;
    // Calls elided after that, each the twin of a stale call: their marks
    // in each log, in ascending order, and the first stale call a later one
    // may pair with.
    std::vector<Range> pairedStale_, pairedDrawn_;
    size_t staleCursor_ = 0;
    // Marks before this one are never extended: they belong to a finished
    // call (or to the one that is open, which began here), so every call's
    // marks say exactly what it drew.
    size_t mergeFrom_ = 0;
    WindowPicture* viewer_ = nullptr;
};

// A whole fill with a value other than `base`, not yet written: the bitmap
// is logically all `pixel`.
class PendingFill {
public:
    bool pending() const { return pending_; }
    uint32_t pixel() const { return pixel_; }
    void Set(uint32_t pixel) {
        pending_ = true;
        pixel_ = pixel;
    }
    void Clear() { pending_ = false; }

private:
    bool pending_ = false;
    uint32_t pixel_ = 0;
};

}  // namespace

struct Damage : Logs {
    // Whether the marks with a pixel value are not written yet is the
    // bitmap's `writesDeferred` (see the top of the file).
    uint32_t base = 0;
    PendingFill fill;
    // Scratch: the drawn marks by row, each as its index times two, plus one
    // where it is elided.
    std::vector<int> rowStarts, byRow, rowNext;
};

const Log& WindowPicture::Picture() const {
    return in_ == kInDrawn ? source_->drawn : in_ == kInStale ? source_->stale : own_;
}

void WindowPicture::Keep() {
    if (in_ == kOwn) return;
    // A log that cannot be copied is not kept: the window forgets it.
    if (!layer::Try([this] { own_ = Picture(); })) {
        Forget();
        return;
    }
    in_ = kOwn;
}

void WindowPicture::Show(Damage* d) {
    if (source_ != d) {
        Forget();
        source_ = d;
    }
    d->Show(this);
    extra_.clear();
}

void WindowPicture::Forget() {
    if (source_) source_->Unshow();
    source_ = nullptr;
    in_ = kOwn;
    own_.Clear();
    extra_.clear();
    pairsKnown_ = false;
}

namespace {

inline void Want(Scratch* s, int y, int x0, int x1) {
    s->wantLo[y] = std::min(s->wantLo[y], x0);
    s->wantHi[y] = std::max(s->wantHi[y], x1);
}

inline void Unwant(Scratch* s, int y) {
    s->wantLo[y] = INT_MAX;
    s->wantHi[y] = INT_MIN;
}

void FillAll(Bitmap* b, uint32_t pixel) {
    b->tiles->FillAll(pixel);
    Damage* d = b->damage;
    d->base = pixel;
    d->Reset(false);
    d->fill.Clear();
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
    return ta.x == tb.x && ta.y == tb.y && ta.color == tb.color && ta.background == tb.background &&
           ta.bytes == tb.bytes;
}

// The marks of `a` and `b` past their common beginning and before their
// common end: [*from, aEnd) of a and [*from, bEnd) of b.
void Differing(const Log& a, const Log& b, size_t* from, size_t* aEnd, size_t* bEnd) {
    size_t na = a.marks.size(), nb = b.marks.size();
    size_t shortest = std::min(na, nb);
    size_t head = 0;
    while (head < shortest && SameMark(a, a.marks[head], b, b.marks[head])) ++head;
    size_t tail = 0;
    while (tail < shortest - head && SameMark(a, a.marks[na - 1 - tail], b, b.marks[nb - 1 - tail]))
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
// first free match after the last one taken). Returns their marks in each
// log, as ranges in ascending order, in `pairs`; false where they could not
// all be kept.
bool MatchCalls(const Log& a, const Log& b, size_t from, size_t aEnd, size_t bEnd, Pairs* pairs) {
    pairs->a.clear();
    pairs->b.clear();
    size_t next = 0;
    for (const Call& cb : b.calls) {
        if (!Inside(cb, from, bEnd)) continue;
        for (size_t k = next; k < a.calls.size(); ++k) {
            const Call& ca = a.calls[k];
            if (!Inside(ca, from, aEnd) || !SameKey(ca.key, cb.key) || !SameCallMarks(a, ca, b, cb))
                continue;
            if (!layer::Append(&pairs->a, Range{ca.markBegin, ca.markEnd}) ||
                !layer::Append(&pairs->b, Range{cb.markBegin, cb.markEnd}))
                return false;
            next = k + 1;
            break;
        }
    }
    return true;
}

// Appends the spans of marks [from, to) to `out`; false where they do not fit.
bool AppendRun(const Mark* marks, size_t from, size_t to, std::vector<present::Span>* out) {
    if (from >= to) return true;
    // Room made and pushed, not resized: each span is written once.
    if (!layer::Room(out, to - from)) return false;
    for (size_t i = from; i < to; ++i)
        out->push_back(present::Span{marks[i].y, marks[i].x0, marks[i].x1});
    return true;
}

// Appends the spans of marks [from, to) but those in `skip` (ascending
// ranges) to `out`.
bool AppendSpans(const std::vector<Mark>& marks, size_t from, size_t to,
                 const std::vector<Range>& skip, std::vector<present::Span>* out) {
    size_t i = from;
    for (const Range& r : skip) {
        if (r.end <= i) continue;
        if (r.begin >= to) break;
        if (!AppendRun(marks.data(), i, r.begin, out)) return false;
        i = r.end;
    }
    return AppendRun(marks.data(), i, to, out);
}

// The marks of one log that have twins in the other, in ascending order:
// the repeated beginning, then the paired calls (`paired`, that log's
// side). Returned in `out`.
bool Twins(const Damage& d, const std::vector<Range>& paired, std::vector<Range>* out) {
    out->clear();
    if (!layer::Room(out, paired.size() + 1)) return false;
    if (d.elided() > 0) out->push_back(Range{0, d.elided()});
    out->insert(out->end(), paired.begin(), paired.end());
    return true;
}

// Calls visit(i) for marks [from, end) outside the ascending ranges of
// `ranges`.
template <typename Visit>
void ForEachOutside(size_t from, const std::vector<Range>& ranges, size_t end, Visit visit) {
    size_t i = from;
    for (const Range& t : ranges) {
        for (; i < std::min(t.begin, end); ++i) visit(i);
        i = std::max(i, t.end);
    }
    for (; i < end; ++i) visit(i);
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
    return d->pairedDrawn().empty() ? 0 : d->pairedDrawn().back().begin;
}

// Notes drawn marks [from, to) that overlap the columns wanted on their row.
void SelectMarks(const Mark* marks, size_t from, size_t to, int elided, int* counts, Scratch* s) {
    const int* lo = s->wantLo.data();
    const int* hi = s->wantHi.data();
    for (size_t i = from; i < to; ++i) {
        const Mark& m = marks[i];
        if (m.x0 < hi[m.y] && m.x1 > lo[m.y]) {
            s->selected.push_back(static_cast<int>(i) * 2 + elided);
            ++counts[m.y + 1];
        }
    }
}

// Indexes by row the drawn marks that overlap the columns wanted on their
// row (a counting sort, so each row's marks stay in drawing order), each
// with whether it is elided (`twins`). A hand crosses few of a dial's marks:
// the others are passed over with a look at their row's wanted columns.
void IndexRows(Damage* d, int height, const std::vector<Range>& twins, Scratch* s) {
    d->rowStarts.assign(static_cast<size_t>(height) + 1, 0);
    s->selected.clear();
    const Mark* marks = d->drawn.marks.data();
    int* counts = d->rowStarts.data();
    size_t i = 0;
    for (const Range& t : twins) {
        SelectMarks(marks, i, t.begin, 0, counts, s);
        SelectMarks(marks, t.begin, t.end, 1, counts, s);
        i = t.end;
    }
    SelectMarks(marks, i, d->drawn.marks.size(), 0, counts, s);
    for (int y = 0; y < height; ++y) counts[y + 1] += counts[y];
    d->byRow.resize(s->selected.size());
    d->rowNext.assign(d->rowStarts.begin(), d->rowStarts.end() - 1);
    for (int entry : s->selected) {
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

// A settle fixes a row in pieces of at most this many pixels.
constexpr int kSettlePiece = 256;

// Lays drawn mark c over the piece [p0, p1) of row y: in drawing order, so
// the last mark over a pixel decides it. A written text's pixels stay as
// they are, an elided one's are drawn again.
inline void LayMark(const Damage* d, const Mark& c, bool elided, int y, int p0, int p1,
                    uint32_t* values, bool* written) {
    int from = std::max(c.x0, p0), to = std::min(c.x1, p1);
    if (from >= to) return;
    if (elided && (c.value & kTextTag))
        TextPixels(d, c.value, y, from, to, values + (from - p0));
    else
        std::fill(values + (from - p0), values + (to - p0), c.value);
    std::fill(written + (from - p0), written + (to - p0), !elided);
}

// Stores the piece's pixels whose last mark was not written (those show
// already).
inline void StorePiece(Bitmap* b, int y, int p0, int p1, const uint32_t* values,
                       const bool* written) {
    for (int x = p0; x < p1; ++x)
        if (!written[x - p0]) b->tiles->Set(x, y, values[x - p0]);
}

// Makes row y, columns [x0, x1) what the drawn marks say, except where a
// written mark is the last over a pixel (it was written after everything
// beneath it, so it shows already): the last elided mark's value, else
// `base`. The spans are a hand's, a few pixels; a wide one goes in pieces.
void FixSpan(Bitmap* b, int y, int x0, int x1) {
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
    for (int p0 = x0; p0 < x1; p0 += kSettlePiece) {
        int p1 = std::min(x1, p0 + kSettlePiece);
        uint32_t values[kSettlePiece];
        bool written[kSettlePiece];
        for (int x = 0; x < p1 - p0; ++x) {
            values[x] = d->base;
            written[x] = false;
        }
        for (int k = first; k < end; ++k) {
            int entry = entries[k];
            LayMark(d, marks[entry >> 1], (entry & 1) != 0, y, p0, p1, values, written);
        }
        StorePiece(b, y, p0, p1, values, written);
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
    if (d->pairedDrawn().empty()) return false;
    size_t covered = 0;
    for (const Range& t : twins) {
        if (t.begin > covered) return true;
        covered = t.end;
        if (&t == &twins.back()) break;
    }
    return false;
}

// Calls visit(y, x0, x1) for the spans the settle looks at: the stale ones
// left unpaired (`unpaired`), and where `under`, the written drawn marks an
// elided one after them may overlap (`twins`: the drawn marks with twins).
template <typename Visit>
void ForEachTarget(const Damage* d, const std::vector<present::Span>& unpaired, bool under,
                   const std::vector<Range>& twins, Visit visit) {
    for (const present::Span& m : unpaired) visit(m.y, m.x0, m.x1);
    if (under)
        ForEachWritten(twins, UnderEnd(d), [d, visit](size_t i) {
            const Mark& w = d->drawn.marks[i];
            visit(w.y, w.x0, w.x1);
        });
}

// Room in the scratch for what a settle of these logs keeps there once it
// writes pixels, so that from then on it allocates nothing. (The unpaired
// spans, which change hands with a window's picture, grow as they are
// listed, before any pixel is written.)
bool SettleRoom(Damage* d, int height, Scratch* s) {
    const size_t rows = static_cast<size_t>(height), drawn = d->drawn.marks.size();
    return layer::Reserve(&s->twinsA, d->pairedStale().size() + 1) &&
           layer::Reserve(&s->twinsB, d->pairedDrawn().size() + 1) &&
           layer::Reserve(&s->wantLo, rows) && layer::Reserve(&s->wantHi, rows) &&
           layer::Reserve(&s->selected, drawn) && layer::Reserve(&d->rowStarts, rows + 1) &&
           layer::Reserve(&d->byRow, drawn) && layer::Reserve(&d->rowNext, rows);
}

// Whether drawn mark i was elided: the repeated beginning, or a paired call.
bool Elided(const Damage* d, size_t i) {
    if (i < d->elided()) return true;
    const std::vector<Range>& paired = d->pairedDrawn();
    auto after = std::upper_bound(paired.begin(), paired.end(), i,
                                  [](size_t at, const Range& r) { return at < r.begin; });
    return after != paired.begin() && i < (after - 1)->end;
}

// FixSpan with no index by row, for a settle that has no memory for one: the
// same rule (the last drawn mark over a pixel decides, a written one leaving
// it as it is), every drawn mark looked at. Right wherever it is applied.
void FixWithoutIndex(Bitmap* b, int y, int x0, int x1) {
    const Damage* d = b->damage;
    const std::vector<Mark>& marks = d->drawn.marks;
    for (int p0 = x0; p0 < x1; p0 += kSettlePiece) {
        int p1 = std::min(x1, p0 + kSettlePiece);
        uint32_t values[kSettlePiece];
        bool written[kSettlePiece];
        std::fill(values, values + (p1 - p0), d->base);
        std::fill(written, written + (p1 - p0), false);
        for (size_t k = 0; k < marks.size(); ++k) {
            const Mark& c = marks[k];
            if (c.y != y || c.x0 >= p1 || c.x1 <= p0) continue;
            LayMark(d, c, Elided(d, k), y, p0, p1, values, written);
        }
        StorePiece(b, y, p0, p1, values, written);
    }
}

// The settle where its scratch cannot grow: the unpaired stale marks, and
// every written mark with an elided one after it on its row, fixed without
// an index. Slow (each span looks at every drawn mark), and rare.
void SettleWithoutIndex(Bitmap* b) {
    const Damage* d = b->damage;
    ForEachOutside(d->elided(), d->pairedStale(), d->stale.marks.size(), [b, d](size_t i) {
        const Mark& m = d->stale.marks[i];
        FixWithoutIndex(b, m.y, m.x0, m.x1);
    });
    const std::vector<Mark>& marks = d->drawn.marks;
    ForEachOutside(d->elided(), d->pairedDrawn(), UnderEnd(d), [b, d, &marks](size_t i) {
        const Mark& w = marks[i];
        for (size_t k = i + 1; k < marks.size(); ++k) {
            const Mark& e = marks[k];
            int from = std::max(w.x0, e.x0), to = std::min(w.x1, e.x1);
            if (e.y == w.y && from < to && Elided(d, k)) FixWithoutIndex(b, w.y, from, to);
        }
    });
}

// Makes the pixels what the drawn marks say, where stale ones still show or
// a written mark lies under an elided one (see the top of the file).
void SettleStale(Bitmap* b) {
    Damage* d = b->damage;
    d->ForgetPairs();
    if (!d->hasStale()) return;
    Scratch* s = &g_scratch;
    // The stale marks left unpaired: what is settled, and what a window
    // whose picture is the stale log may differ in.
    std::vector<present::Span>& unpaired = s->spans;
    unpaired.clear();
    if (!SettleRoom(d, b->height, s) || !Twins(*d, d->pairedStale(), &s->twinsA) ||
        !Twins(*d, d->pairedDrawn(), &s->twinsB) ||
        !AppendSpans(d->stale.marks, 0, d->stale.marks.size(), s->twinsA, &unpaired)) {
        // No pairs to hand on: a window whose picture this is forgets it.
        unpaired.clear();
        SettleWithoutIndex(b);
        if (d->viewer()) d->viewer()->Forget();
        d->DropStale(&unpaired);
        return;
    }
    const std::vector<Range>& drawnTwins = s->twinsB;
    bool under = WrittenBeforeTwin(d, drawnTwins);
    if (!unpaired.empty() || under) {
        // Kept between settles with no row wanted; only the rows set are
        // cleared again (below), not the whole height.
        if (s->wantLo.size() < static_cast<size_t>(b->height)) {
            s->wantLo.resize(static_cast<size_t>(b->height), INT_MAX);
            s->wantHi.resize(static_cast<size_t>(b->height), INT_MIN);
        }
        ForEachTarget(d, unpaired, under, drawnTwins,
                      [s](int y, int x0, int x1) { Want(s, y, x0, x1); });
        IndexRows(d, b->height, drawnTwins, s);
        const size_t spans = unpaired.size();
        for (size_t k = 0; k < spans; ++k) {
            // An old hand's pixels lie on rows far apart; inside a tile a
            // row is 128 bytes from the next, a stride the processor's own
            // prefetch follows.
            const present::Span& m = unpaired[k];
            if (m.x1 - m.x0 == 1)
                FixPixel(b, m.y, m.x0);
            else
                FixSpan(b, m.y, m.x0, m.x1);
        }
        if (under) FixUnderTwins(b, drawnTwins);
        // The same spans again, cheaper than a push per span to list them.
        ForEachTarget(d, unpaired, under, drawnTwins, [s](int y, int, int) { Unwant(s, y); });
    }
    d->DropStale(&unpaired);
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

// Past the limit the bitmap stops knowing where it was drawn. The stale
// pixels are settled first, while the marks still tell where the new ones
// went: the marks of the call being noted among them, since its pixels are
// already written (a mark is noted after its pixels) and settling would undo
// whatever of them lies on a stale mark. What comes later is drawn over the
// settled pixels anyway.
void StopLogging(Bitmap* b) {
    Materialize(b);
    SettleStale(b);
    b->damage->Reset(true);
}

void CheckLimit(Bitmap* b) {
    if (b->damage->drawn.marks.size() > b->damage->limit()) StopLogging(b);
}

// The rows of a text's clipped box, drawn as TextOutA draws them, a piece of
// a row at a time.
void RedrawText(Bitmap* b, const RECT& box, int x, int y, const char* bytes, int count,
                uint32_t color, uint32_t background) {
    constexpr int kPiece = 256;
    uint32_t row[kPiece];
    for (int ry = box.top; ry < box.bottom; ++ry)
        for (int p0 = box.left; p0 < box.right; p0 += kPiece) {
            int n = std::min(box.right - p0, kPiece);
            layer::DrawText932(row, n, n, 1, x - p0, y - ry, bytes, count, color, background,
                               nullptr);
            b->tiles->WriteRun(p0, ry, n, row);
        }
}

// Inline with the limit asked here: a steep line adds a mark for every pixel.
// A log whose spare mark was used and cannot be made again stops logging as
// past its limit, the mark just noted among those the settle keeps (its
// pixels, written or not, are the log's like the others').
inline void AddMark(Bitmap* b, int y, int x0, int x1, uint32_t value) {
    Damage* d = b->damage;
    const size_t marks = d->PushMark(y, x0, x1, value);
    if (__builtin_expect(d->NeedsLook(marks), 0) && (marks > d->limit() || !d->HasSpare()))
        StopLogging(b);
}

}  // namespace

Damage* NewDamage(int width, int height) {
    // Without memory for one (and its spare mark) the bitmap is not tracked.
    Damage* d = new (std::nothrow) Damage;
    if (!d || !d->HasSpare()) {
        delete d;
        return nullptr;
    }
    d->base = 0;  // a fresh bitmap is zeroed, its lines deferred (CreateCompatibleBitmap)
    d->SetLimit(std::max<size_t>(1024, static_cast<size_t>(width) * height / 64));
    return d;
}

void FreeDamage(Damage* damage) {
    if (damage && damage->viewer()) damage->viewer()->Forget();
    delete damage;
}

bool RepeatSpan(Bitmap* b, int y, int x0, int x1, uint32_t pixel) {
    Damage* d = b->damage;
    if (!d || !d->repeating() || d->drawnAll()) return false;
    size_t next = d->drawn.marks.size();
    if (next >= d->stale.marks.size() || next >= d->limit()) {
        d->StopRepeating();
        return false;
    }
    const Mark& old = d->stale.marks[next];
    if (old.y != y || old.x0 != x0 || old.x1 != x1 || old.value != pixel) {
        d->StopRepeating();
        return false;
    }
    if (d->RepeatMark()) return true;
    // Not noted: the caller writes the span, the bitmap no longer logging.
    StopLogging(b);
    return false;
}

void NoteSpan(Bitmap* b, int y, int x0, int x1, uint32_t pixel) {
    Damage* d = b->damage;
    if (!d || d->drawnAll()) return;
    if (!d->ExtendLast(y, x0, x1, pixel)) AddMark(b, y, x0, x1, pixel);
}

namespace {

// What a look for a stale twin found: none, one taken, or one the log had
// no room to take.
enum Pairing { kNoTwin, kTwinTaken, kNoRoom };

Pairing Taken(bool taken) { return taken ? kTwinTaken : kNoRoom; }

// While repeating, the drawn log is the stale one's beginning, mark for
// mark; the stale call that began where it ends is the candidate.
Pairing RepeatInStep(Damage* d, const CallKey& key) {
    size_t n = d->drawn.calls.size();
    if (n >= d->stale.calls.size()) return kNoTwin;
    const Call& old = d->stale.calls[n];
    if (old.markEnd == kOpenCall || old.markBegin != d->drawn.marks.size() ||
        old.textBegin != d->drawn.texts.size() || old.textEnd != old.textBegin ||
        !SameKey(old.key, key))
        return kNoTwin;
    return Taken(d->RepeatCall(n));
}

// How many stale calls past the last pair a call looks for its twin in, so
// that a long log with a changed call costs no more than a few passes.
constexpr size_t kPairLookahead = 64;

// Past the repetition: the first stale call after the last pair with the
// same key (and no text, whose marks name their log's texts) is the twin.
// The stale marks skipped over stay unpaired and are settled.
Pairing PairLater(Damage* d, const CallKey& key) {
    const Log& stale = d->stale;
    size_t last = std::min(stale.calls.size(), d->staleCursor() + kPairLookahead);
    for (size_t k = d->staleCursor(); k < last; ++k) {
        const Call& old = stale.calls[k];
        if (old.markEnd == kOpenCall || old.markBegin < d->elided() ||
            old.textBegin != old.textEnd || !SameKey(old.key, key))
            continue;
        return Taken(d->TakeTwin(k));
    }
    return kNoTwin;
}

}  // namespace

// A repetition or a pair that found no room in the log is a call to draw,
// the bitmap no longer logging.
bool RepeatCall(Bitmap* b, const CallKey& key) {
    Damage* d = b->damage;
    if (!d || !d->hasStale() || d->drawnAll()) return false;
    Pairing found = d->repeating() ? RepeatInStep(d, key) : kNoTwin;
    if (found == kNoTwin) found = PairLater(d, key);
    if (found == kNoRoom) StopLogging(b);
    return found == kTwinTaken;
}

void BeginCall(Bitmap* b, const CallKey& key) {
    Damage* d = b->damage;
    if (d && !d->drawnAll() && !d->BeginCall(key)) StopLogging(b);
}

void EndCall(Bitmap* b) {
    Damage* d = b->damage;
    if (d && !d->drawnAll()) d->EndCall();
}

void NoteCopy(Bitmap* b, int y, int x0, int x1) {
    Damage* d = b->damage;
    if (d && !d->drawnAll()) AddMark(b, y, x0, x1, kUnknownTag);
}

void NoteText(Bitmap* b, const RECT& box, int x, int y, const char* bytes, int count,
              uint32_t color, uint32_t background) {
    Damage* d = b->damage;
    if (!d || d->drawnAll()) return;
    // Every row of the box is written already: all are noted before the
    // limit can settle the stale pixels.
    if (d->AddText(box, x, y, bytes, count, color, background)) {
        CheckLimit(b);
        return;
    }
    // No memory to keep its bytes: the settle may undo some of its rows,
    // which are drawn again after it.
    StopLogging(b);
    RedrawText(b, box, x, y, bytes, count, color, background);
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
    size_t last = std::min(stale.calls.size(), d->staleCursor() + kPairLookahead);
    for (size_t k = d->staleCursor(); k < last; ++k) {
        const Call& old = stale.calls[k];
        // Only NoteText makes calls of this key: one text, a mark a row.
        if (old.markEnd == kOpenCall || old.markBegin < d->elided() ||
            old.markBegin == old.markEnd || !SameKey(old.key, TextKey()))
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
    if (!d || !d->hasStale() || d->drawnAll()) return false;
    size_t k = FindStaleText(d, box, x, y, bytes, count, color, background);
    if (k == d->stale.calls.size()) return false;
    if (!d->TakeTwin(k)) {
        // Drawn by the caller, the bitmap no longer logging.
        StopLogging(b);
        return false;
    }
    CheckLimit(b);
    return true;
}

void SolidFill(Bitmap* b, uint32_t pixel) {
    Damage* d = b->damage;
    if (!d) {
        b->tiles->FillAll(pixel);
        return;
    }
    if (d->drawnAll()) {
        FillAll(b, pixel);
        return;
    }
    if (pixel != d->base) {
        d->fill.Set(pixel);
        return;
    }
    d->fill.Clear();
    // The pixels are `base` but for the drawn marks, which become the stale
    // ones: their pixels must be there.
    Materialize(b);
    SettleStale(b);
    d->Refill();
    // Nothing was drawn since the pixels were last all `base`: they still are.
    b->writesDeferred = !d->hasStale();
    // The drawn log is the stale one's old vectors now, with their room.
    if (!d->HasSpare()) StopLogging(b);
}

void SettlePending(Bitmap* b) {
    if (b->damage && b->damage->fill.pending()) FillAll(b, b->damage->fill.pixel());
}

void SettleForPresent(Bitmap* b) {
    if (!b->damage) return;
    if (b->damage->fill.pending()) FillAll(b, b->damage->fill.pixel());
    SettleStale(b);
}

void Settle(Bitmap* b) {
    SettleForPresent(b);
    Materialize(b);
}

void PrepareDirectWrite(Bitmap* b, const RECT& box) {
    Damage* d = b->damage;
    if (!d || d->drawnAll()) return;
    // A copy's pixels cannot be written again once a settle has undone
    // them: the log has room for its rows (or a text's) before they land.
    if (!d->RoomFor(static_cast<size_t>(box.bottom - box.top), 1, 1)) {
        StopLogging(b);
        return;
    }
    if (!b->writesDeferred) return;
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
           sx == 0 && sy == 0 && !d->drawnAll();
}

// The window's record, made on its first whole copy; null where there is no
// memory for it (the window then has no picture, and is compared in full).
WindowPicture* PictureOf(uint32_t window) {
    if (WindowPicture* p = FindPicture(window)) return p;
    if (!layer::Room(&g_pictures, 1)) return nullptr;
    WindowPicture* p = new (std::nothrow) WindowPicture(window);
    if (p) g_pictures.emplace_back(p);
    return p;
}

// Appends the spans where the window, whose picture comes from `d`, may
// differ from d's pixels now (see the top of the file); false where they
// could not all be listed.
bool AppendChanged(const Damage& d, const WindowPicture& shown, Scratch* s) {
    // The picture is the drawn log: nothing differs.
    if (shown.inDrawn()) return true;
    if (shown.pairsKnown()) {
        // The source was read for this copy (GetSurface, kPresent), which
        // settled the stale log that was the picture: its pairs hold.
        const std::vector<present::Span>& unpaired = shown.unpaired();
        return layer::AppendRange(&s->spans, unpaired.data(), unpaired.data() + unpaired.size()) &&
               Twins(d, d.pairedDrawn(), &s->twinsB) &&
               AppendSpans(d.drawn.marks, 0, d.drawn.marks.size(), s->twinsB, &s->spans);
    }
    size_t from = 0, pictureEnd = 0, drawnEnd = 0;
    const Log& picture = shown.Picture();
    Differing(picture, d.drawn, &from, &pictureEnd, &drawnEnd);
    const Pairs& twins = s->pairs;
    return MatchCalls(picture, d.drawn, from, pictureEnd, drawnEnd, &s->pairs) &&
           AppendSpans(picture.marks, from, pictureEnd, twins.a, &s->spans) &&
           AppendSpans(d.drawn.marks, from, drawnEnd, twins.b, &s->spans);
}

// The hint's spans (and a first frame's values) for a copy of `d` in place,
// in the scratch; false where memory ran out, the copy then going with no
// hint.
bool MakeHint(const Surface& w, const RECT& box, const Surface& src, int sx, int sy,
              WindowPicture* shown, bool inSync, bool valued, present::Hint* hint) {
    Damage* d = src.bitmap->damage;
    Scratch* s = &g_scratch;
    s->spans.clear();
    if (inSync) {
        if (!AppendChanged(*d, *shown, s)) return false;
        size_t own = s->spans.size();
        const std::vector<present::Span>& extra = shown->extra();
        if (!layer::AppendRange(&s->spans, extra.data(), extra.data() + extra.size())) return false;
        *hint = present::Hint{s->spans.data(), static_cast<int>(s->spans.size()), false, 0};
        // A part only: the spans stay candidates until a whole copy (a
        // whole one clears them below).
        if (!WholeCopy(w, box, d, sx, sy)) shown->AddExtra(s->spans.data(), s->spans.data() + own);
        return true;
    }
    if (!AppendSpans(d->drawn.marks, 0, d->drawn.marks.size(), g_none, &s->spans)) return false;
    *hint = present::Hint{s->spans.data(), static_cast<int>(s->spans.size()), true, d->base};
    if (!valued) return true;
    if (!layer::Reserve(&s->values, d->drawn.marks.size())) return false;
    s->values.clear();
    for (const Mark& m : d->drawn.marks)
        s->values.push_back((m.value & kTagBits) != 0 ? present::kWrittenSpan : m.value);
    hint->values = s->values.data();
    hint->materialize = MaterializeHook;
    hint->context = src.bitmap;
    return true;
}

}  // namespace

void PresentBitmap(const Surface& w, const RECT& box, const Surface& src, int sx, int sy) {
    int width = box.right - box.left, height = box.bottom - box.top;
    Damage* d = src.bitmap ? src.bitmap->damage : nullptr;
    // Window pixel (x, y) is bitmap pixel (x, y): the spans need no shift.
    bool inPlace = d && sx == box.left && sy == box.top && !d->drawnAll();
    WindowPicture* shown = FindPicture(w.windowId);
    bool inSync = inPlace && shown && shown->source() == d;
    // Deferred marks go as the hint's values only with a first copy over
    // `base`; any other copy reads the pixels.
    bool deferred = d && src.bitmap->writesDeferred;
    bool valued = deferred && inPlace && !inSync;
    if (deferred && !valued) Materialize(src.bitmap);
    present::Hint hint = {};
    // Without its spans the copy is compared in full, from pixels written.
    bool hinted = inPlace && MakeHint(w, box, src, sx, sy, shown, inSync, valued, &hint);
    if (valued && !hinted) Materialize(src.bitmap);
    // AddExtra may have made the window forget.
    inSync = inSync && shown->source() == d;
    const unsigned forgets = g_forgets;
    backend::PresentPixels(w.windowId, box.left, box.top, width, height, *src.tiles, sx, sy,
                           hinted ? &hint : nullptr);
    if (g_forgets != forgets) return;
    if (WholeCopy(w, box, d, sx, sy)) {
        // Whatever went with it, the window now shows the whole bitmap.
        if (WindowPicture* p = PictureOf(w.windowId)) p->Show(d);
    } else if (shown && (!inSync || !hinted || shown->extra().size() > d->limit())) {
        // Anything else reached the window, or too much since its picture.
        shown->Forget();
    }
}

void PresentOther(uint32_t window, const RECT& box, const uint32_t* pixels, int stride) {
    backend::PresentPixels(window, box.left, box.top, box.right - box.left, box.bottom - box.top,
                           pixels, stride, nullptr);
    if (WindowPicture* p = FindPicture(window)) p->Forget();
}

}  // namespace gdi

namespace layer {

void ForgetPresented() {
    ++gdi::g_forgets;
    for (const auto& p : gdi::g_pictures) p->Forget();
}

}  // namespace layer
