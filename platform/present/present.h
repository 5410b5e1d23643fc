// What a backend keeps of a window's pixels: a copy of everything the layer
// last presented to it (in tiles, whose memory follows what was drawn; the
// X11 backend's, and one beside the null backend's window store), the part
// of the window that does not show that copy (exposed, never shown), and
// whether the copy is still one colour but for a few rectangles. PresentPixels brings the copy up to date and lists what the
// display must be sent: only the rectangles whose pixels differ, plus the
// lost part in full. Used by the X11 backend and by the null and test
// backends' store (null/null_window.cpp), so that the tests run the same
// decisions as the saver.
#pragma once

#include "backend.h"
#include "kernel/pixel_tiles.h"

#include <stdint.h>

#include <vector>

namespace present {

// A row piece of a window's client area: row y, columns [x0, x1).
struct Span {
    int y, x0, x1;
};

// What the layer knows about the pixels it presents (PresentPixels' hint),
// so that only what differs from what the window shows is sent. Read here
// alone: the backends pass it on unread.
struct Hint {
    // Outside these spans (client coordinates, in any order, overlaps
    // allowed, parts outside the rectangle ignored) the rectangle's pixels
    // are...
    const Span* spans;
    int count;
    // ...false: those the layer last presented to this window there;
    // true: all `uniform`.
    bool overUniform;
    uint32_t uniform;
    // Set with overUniform for a bitmap's first frame whose lines are not
    // written into its pixels yet: the rectangle is `uniform` with the spans
    // laid over it in order, span i all values[i], or the source's pixels
    // where values[i] is kWrittenSpan. Update, where it reads the source
    // anywhere else, calls materialize(context) first, which writes them.
    const uint32_t* values = nullptr;
    void (*materialize)(void* context) = nullptr;
    void* context = nullptr;
};

// A span of a first frame whose pixels the source holds (see Hint).
constexpr uint32_t kWrittenSpan = 0xFFFFFFFFu;

// A pixel of the window, for a send of single pixels.
struct Dot {
    int16_t x, y;
};

// A pixel of a differing piece and the value the copy took there.
struct Found {
    Dot dot;
    uint32_t value;
};

// One thing to send: a rectangle of the copy, a rectangle of one colour, a
// rectangle of the source Update was given (`fromSource`: read from it, at
// the rectangle's place in the box, before FinishUpdate), or single pixels
// of one colour (`dots`: Shown::dots [dotBegin, dotEnd), inside `rect`; the
// ranges of a frame's sends need not follow one another).
struct Send {
    RECT rect;
    bool fill;
    uint32_t pixel;  // fill and dots: the copy's value there (fill bits included)
    bool fromSource;
    bool dots = false;
    size_t dotBegin = 0, dotEnd = 0;
};

// A span of a first frame the copy is still to take (see FinishUpdate): its
// value, or the source's pixels for present::kWrittenSpan.
struct PendingOp {
    present::Span span;
    uint32_t value;
};

struct Shown {
    // The copy: width x height; `stride` pixels a row where it is a view of
    // the caller's buffer (InitShown), the width where it is tiled.
    pixels::TileStore copy;
    int width, height, stride;
    // Bits set in every pixel of the copy (the alpha of a depth-32 visual).
    uint32_t fillBits;
    // Bounding box of the part the window does not show; empty: none.
    RECT lost;
    // The copy is `uniformPixel` outside `written` (while uniform is true).
    bool uniform;
    uint32_t uniformPixel;
    std::vector<RECT> written;
    // Rectangles that Update sent from its source, which FinishUpdate has
    // still to copy into the copy; the source's top-left pixel is the box's.
    std::vector<RECT> pending;
    std::vector<PendingOp> pendingOps;
    RECT pendingBox;
    // Scratch kept between calls so that a frame allocates nothing.
    std::vector<present::Span> diffs, sorted, writtenSpans;
    std::vector<size_t> bandStarts, open;
    std::vector<RECT> rects;
    // A frame's differing pixels in the order they were found, and the
    // single pixels sent, by colour: each colour has a slot of as many
    // pixels as a frame may send as dots.
    std::vector<Found> found;
    std::vector<Dot> dots;
    std::vector<Send> dotSends;
    // A span's pixels of the source and of the copy, read for a comparison.
    std::vector<uint32_t> sourceRow, copyRow;
};

// A copy in the caller's buffer, whose pixels are all zero, and which the
// window has never shown.
void InitShown(Shown* shown, uint32_t* pixels, int width, int height, int stride,
               uint32_t fillBits);
// The same, the copy in tiles of its own (all zero, holding no memory yet);
// false where there is no memory for the tiles' directory.
bool InitShownTiled(Shown* shown, int width, int height, uint32_t fillBits);

// Reads rectangle `r` of the copy (inside it) into `out`, `outStride` pixels
// a row: what a backend puts where it sends the copy's pixels.
void ReadCopy(const Shown& shown, const RECT& r, uint32_t* out, int outStride);

// PresentPixels' rectangle at (dstX, dstY), width x height, clipped to a
// native window of windowWidth x windowHeight (the layer clipped to its
// client area; the native window may be smaller), the source's corner
// (*sourceX, *sourceY) moved along. False where nothing is left; `*box`
// gets the rest.
bool ClipToWindow(int windowWidth, int windowHeight, int dstX, int dstY, int width, int height,
                  int* sourceX, int* sourceY, RECT* box);

// The window lost `rect` (an expose): it is sent in full by the next present
// that covers it.
void MarkLost(Shown* shown, const RECT& rect);

// The window shows the copy everywhere without being sent it (the server
// painted a fresh copy's one colour as the window's background at its map).
void MarkShown(Shown* shown);

// Brings the copy up to date over `box` (clipped to the copy already) from
// `source`, whose pixel (sourceX, sourceY) lies under the box's top-left
// corner, and replaces `*sends` with what the display needs, fills first.
// The caller sends them (a rectangle `fromSource` read from the source at
// its place), then calls FinishUpdate with the same source. Where memory
// runs out the sends are the whole box from the copy, or none with the box
// lost (MarkLost).
void Update(Shown* shown, const RECT& box, const pixels::TileStore& source, int sourceX,
            int sourceY, const present::Hint* hint, std::vector<Send>* sends);
// The same from a buffer: `source` the pixel under the box's top-left
// corner, `sourceStride` a row.
void Update(Shown* shown, const RECT& box, const uint32_t* source, int sourceStride,
            const present::Hint* hint, std::vector<Send>* sends);

// Copies into the copy what the last Update sent from its source or from a
// hint's values. A copy that is still all one colour is written only after
// the sends have gone, so a window's first frame reaches the display
// without waiting for the fresh copy's pages.
void FinishUpdate(Shown* shown, const pixels::TileStore& source, int sourceX, int sourceY);
void FinishUpdate(Shown* shown, const uint32_t* source, int sourceStride);

}  // namespace present
