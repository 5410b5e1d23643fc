// The raster calls: PatBlt, BitBlt, Ellipse, MoveToEx and LineTo.
//
// Every shape is clipped to the surface (the selected bitmap, or a window
// DC's clip rectangle) before a pixel is touched, in 64-bit arithmetic, so
// coordinates anywhere in the int range neither overflow nor cost time in
// proportion to their distance from the surface.
//
// A window DC has no pixels of its own here: PatBlt and BitBlt, which replace
// every pixel of their rectangle, reach the window through PresentPixels.
// Lines and ellipses need the pixels under them and draw nothing on a window
// DC (the program only ever draws into its memory DC).
#include "gdi_internal.h"
#include "growth.h"

#include <math.h>
#include <string.h>
#include <algorithm>
#include <vector>

namespace gdi {

bool ClipBox(int64_t left, int64_t top, int64_t right, int64_t bottom, const RECT& clip,
             RECT* out) {
    int64_t l = std::max<int64_t>(left, clip.left);
    int64_t t = std::max<int64_t>(top, clip.top);
    int64_t r = std::min<int64_t>(right, clip.right);
    int64_t b = std::min<int64_t>(bottom, clip.bottom);
    if (l >= r || t >= b) return false;
    *out = RECT{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r),
                static_cast<LONG>(b)};
    return true;
}

void FillSpan(const Surface& s, int x0, int x1, int y, uint32_t pixel) {
    if (s.bitmap && RepeatSpan(s.bitmap, y, x0, x1, pixel)) return;
    if (!s.bitmap || !WritesDeferred(s.bitmap)) s.tiles->FillRun(x0, y, x1 - x0, pixel);
    if (s.bitmap) NoteSpan(s.bitmap, y, x0, x1, pixel);
}

void FillBox(const Surface& s, const RECT& box, uint32_t pixel) {
    for (int y = box.top; y < box.bottom; ++y) FillSpan(s, box.left, box.right, y, pixel);
}

namespace {

// Sends an opaque box of one colour to a window DC's window.
void PresentFill(const Surface& s, const RECT& box, uint32_t pixel) {
    int w = box.right - box.left;
    int h = box.bottom - box.top;
    std::vector<uint32_t> scratch(static_cast<size_t>(w) * h, pixel);
    PresentOther(s.windowId, box, scratch.data(), w);
}

// Fills the rectangle from (x, y) over w by h; a negative extent reaches to
// the left of (or above) the given point.
BOOL FillRectangle(const Surface& s, int x, int y, int w, int h, uint32_t pixel) {
    int64_t x0 = x, y0 = y, x1 = static_cast<int64_t>(x) + w, y1 = static_cast<int64_t>(y) + h;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    RECT box;
    if (!ClipBox(x0, y0, x1, y1, s.clip, &box)) return TRUE;
    if (s.window) {
        PresentFill(s, box, pixel);
    } else if (s.bitmap && box.left == 0 && box.top == 0 && box.right == s.width &&
               box.bottom == s.height) {
        SolidFill(s.bitmap, pixel);
    } else if (s.tiles) {
        if (s.bitmap) SettlePending(s.bitmap);
        FillBox(s, box, pixel);
    }
    return TRUE;
}

// The fill value of the raster operations that need no source; false for an
// operation the subset does not know. A null brush makes PATCOPY draw nothing.
bool PatternPixel(const Dc& dc, DWORD rop, bool* draws, uint32_t* pixel) {
    *draws = true;
    switch (rop) {
        case BLACKNESS: *pixel = 0x000000; return true;
        case WHITENESS: *pixel = 0xFFFFFF; return true;
        case PATCOPY: *draws = BrushPixel(dc, pixel); return true;
        default: return false;
    }
}

// ---- Lines ----------------------------------------------------------------------
//
// A cosmetic one-pixel line follows the grid intersection quantization
// ("diamond") convention that the platform documents for its display
// drivers: a pixel is lit when the line passes through the diamond around its
// centre, which for integer end points means that walking the major axis,
// each column (or row, for a steep line) lights the one pixel whose centre is
// nearest the true line. Lines are first-pixel inclusive and last-pixel
// exclusive: the start pixel is painted, the pixel at the end point is not.
//
// Where the true line passes exactly halfway between two pixels the rule
// lights the upper one (smaller y) of two vertically adjacent pixels, and the
// left one (smaller x) of two horizontally adjacent pixels. The tie therefore
// depends on the screen, not on the direction of travel: a line and its
// reverse light the same pixels except for their two ends.
//
// On the walk, pixel i of the major axis sits at minor offset
// k(i) = round(i * aMinor / aMajor); q and r are the quotient and remainder of
// i * aMinor / aMajor, kept exact in 64 bits for any int end points.

struct Walk {
    int64_t major0, majorStep;  // start and direction on the major axis
    int64_t minor0, minorStep;
    uint64_t aMajor, aMinor;  // lengths, aMajor >= aMinor, aMajor > 0
    bool tieAdvances;         // an exact half steps the minor axis
};

// The indices i in [0, aMajor) whose major coordinate lies in [lo, hi).
bool MajorRange(const Walk& w, int64_t lo, int64_t hi, int64_t* first, int64_t* last) {
    int64_t a, b;
    if (w.majorStep > 0) {
        a = lo - w.major0;
        b = hi - 1 - w.major0;
    } else {
        a = w.major0 - (hi - 1);
        b = w.major0 - lo;
    }
    *first = std::max<int64_t>(a, 0);
    *last = std::min<int64_t>(b, static_cast<int64_t>(w.aMajor) - 1);
    return *first <= *last;
}

// A line's pixels go a tile at a time: those of the row it is on are noted
// as one span (the log joins a row's spans into one mark as it joins its
// pixels), and those of the tile it is in are written together, one lookup
// for them. A tile holds at most a tile's side of a line's pixels, since
// the major coordinate differs at every pixel. A span is noted before its
// pixels are written: a note that reaches the log's limit settles the
// pixels by the marks noted so far, leaving a line's own alone, and the
// writes land on what it left.
void NoteRow(const Surface& s, int y, int lo, int hi, uint32_t pixel) {
    if (s.bitmap) NoteSpan(s.bitmap, y, lo, hi + 1, pixel);
}

void WriteTile(const Surface& s, int tileX, int tileY, const uint16_t* at, int n, uint32_t pixel) {
    if (s.bitmap && WritesDeferred(s.bitmap)) return;
    s.tiles->SetInTile(s.tiles->TileIndex(tileX << pixels::kTileShift, tileY << pixels::kTileShift),
                       at, n, pixel);
}

// The walk from pixel `first` to `last`. The rounding of q + r / aMajor
// goes up where 2r > aMajor, or 2r = aMajor where an exact half steps
// (tie = 1): where e = 2r + tie - aMajor > 0. The walk keeps e and
// base = minor0 + minorStep * q as it goes, and r's wrap past aMajor is e
// reaching aMajor + tie. A flat store (a bitmap of one pixel) takes a
// pixel at a time.
template <bool xMajor>
void WalkLine(const Surface& s, const Walk& w, int64_t first, int64_t last, uint64_t q, uint64_t r,
              int64_t minorLo, int64_t minorHi, uint32_t pixel) {
    const int64_t tie = w.tieAdvances ? 1 : 0;
    const int64_t aMajor = static_cast<int64_t>(w.aMajor), aMinor = static_cast<int64_t>(w.aMinor);
    const int64_t wrap = aMajor + tie;
    int64_t e = 2 * static_cast<int64_t>(r) + tie - aMajor;
    int64_t base = w.minor0 + w.minorStep * static_cast<int64_t>(q);
    int64_t major = w.major0 + w.majorStep * first;
    const bool tiled = s.tiles->Tiled();
    int tileX = -1, tileY = -1, rowY = -1, rowLo = 0, rowHi = 0, count = 0;
    uint16_t at[pixels::kTileSide];
    // The tile's page as the piece began, only to ask for its pixels' lines
    // ahead of the write: a hand's pixels lie on rows far apart, each a miss
    // whose wait the write would take alone.
    const uint32_t* page = nullptr;
    for (int64_t i = first; i <= last; ++i) {
        const int64_t minor = e > 0 ? base + w.minorStep : base;
        if (minor >= minorLo && minor < minorHi) {
            const int x = static_cast<int>(xMajor ? major : minor);
            const int y = static_cast<int>(xMajor ? minor : major);
            const int tx = x >> pixels::kTileShift, ty = y >> pixels::kTileShift;
            const uint16_t place = static_cast<uint16_t>(pixels::TileStore::InTile(x, y));
            if (!tiled) {
                if (!s.bitmap || !WritesDeferred(s.bitmap)) s.tiles->Set(x, y, pixel);
                NoteRow(s, y, x, x, pixel);
            } else if (tx != tileX || ty != tileY) {
                if (count > 0) {
                    NoteRow(s, rowY, rowLo, rowHi, pixel);
                    WriteTile(s, tileX, tileY, at, count, pixel);
                }
                tileX = tx;
                tileY = ty;
                rowY = y;
                rowLo = rowHi = x;
                at[0] = place;
                count = 1;
                page = s.tiles->TilePixels(s.tiles->TileIndex(x, y));
            } else {
                if (y != rowY) {
                    NoteRow(s, rowY, rowLo, rowHi, pixel);
                    rowY = y;
                    rowLo = rowHi = x;
                } else {
                    rowLo = std::min(rowLo, x);
                    rowHi = std::max(rowHi, x);
                }
                at[count++] = place;
            }
            if (page) __builtin_prefetch(page + place, 1);
        } else if (w.minorStep > 0 ? minor >= minorHi : minor < minorLo) {
            break;  // the minor coordinate only moves further out from here
        }
        major += w.majorStep;
        e += 2 * aMinor;
        if (e >= wrap) {
            e -= 2 * aMajor;
            base += w.minorStep;
        }
    }
    if (count > 0) {
        NoteRow(s, rowY, rowLo, rowHi, pixel);
        WriteTile(s, tileX, tileY, at, count, pixel);
    }
}

void DrawLine(const Surface& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t pixel) {
    int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    uint64_t adx = static_cast<uint64_t>(dx < 0 ? -dx : dx);
    uint64_t ady = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    bool xMajor = adx >= ady;
    Walk w;
    if (xMajor) {
        // Ties go to the smaller y: toward the minor direction only when it is up.
        w = Walk{x0, sx, y0, sy, adx, ady, sy < 0};
    } else {
        // Ties go to the smaller x.
        w = Walk{y0, sy, x0, sx, ady, adx, sx < 0};
    }
    int64_t majorLo = xMajor ? s.clip.left : s.clip.top;
    int64_t majorHi = xMajor ? s.clip.right : s.clip.bottom;
    int64_t minorLo = xMajor ? s.clip.top : s.clip.left;
    int64_t minorHi = xMajor ? s.clip.bottom : s.clip.right;
    int64_t first, last;
    if (!MajorRange(w, majorLo, majorHi, &first, &last)) return;
    // i < 2^32 and aMinor < 2^32, so the product fits in 64 bits.
    uint64_t product = static_cast<uint64_t>(first) * w.aMinor;
    uint64_t q = product / w.aMajor, r = product % w.aMajor;
    if (xMajor)
        WalkLine<true>(s, w, first, last, q, r, minorLo, minorHi, pixel);
    else
        WalkLine<false>(s, w, first, last, q, r, minorLo, minorHi, pixel);
}

// ---- Ellipses ----------------------------------------------------------------------
//
// Ellipse(l, t, r, b) covers the pixels l..r-1 and t..b-1 (right and bottom
// exclusive). In doubled coordinates about the box's centre a pixel centre is
// (X, Y) with X = 2x - (l + r - 1), Y = 2y - (t + b - 1); the semi-axes are
// A = w - 1 and B = h - 1 (w, h the box size), so X keeps the parity of A, Y
// that of B, and the ideal curve is F(X, Y) = B^2 X^2 + A^2 Y^2 - A^2 B^2 = 0.
//
// The platform traces one quadrant as an 8-connected walk and mirrors it
// about both axes. The walk starts at the side pixel (A, B mod 2) and moves
// up and toward the axis one pixel (two doubled units) at a time. From
// (X, Y) the candidates are V = (X, Y+2), D = (X-2, Y+2) and H = (X-2, Y), and the
// residuals F decide:
//   F(D) < 0 (D inside):  V when F(V) + F(D) < 0, else D;
//   F(D) > 0 (D outside): H when F(H) + F(D) > 0, else D;
//   F(D) = 0:             D.
// The walk stops after its first pixel in column 0, or when a step would
// leave the quadrant (X < 0). So a tall narrow box of odd width loses the
// vertical run at the top of its centre column, and one of even width loses
// its top row where the tie at column 1 goes diagonal, across the axis;
// the platform leaves those pixels unpainted too.
//
// A box one pixel by one paints nothing; any other box at most two pixels
// wide or high paints every pixel of the box.
//
// Brush: on each row the outline crosses, the pixels strictly between its
// left and right outline runs. This need not be the platform's brush
// coverage (the program only uses a null brush); it leaves no gap inside
// the outline and never reaches outside it.
//
// The walk costs one step per outline pixel of a quadrant. It runs for
// boxes up to 32768 pixels across, where the residuals are exact in 64 bits
// and the walk is short; the platform itself fails for boxes far beyond any
// screen. A larger box takes, on each visible row only, the row's nearest
// pixel to the curve and the pixels whose column meets the curve within a
// pixel of the row, from the ideal curve in extended precision: a close
// approximation of the walk that can neither overflow nor stall.

struct EllipseRow {
    int64_t centreX2, centreY2;  // l + r - 1 and t + b - 1: twice the centre
    int64_t a, b;                // semi-axes, doubled units
    bool pen, brush;
    uint32_t penPixel, brushPixel;
};

// The largest semi-axis for which every residual of the walk, and the sum
// of two, fits in 64 bits (A^2 B^2 < 2^60).
const int64_t kExactSemiAxis = 32767;

// Fills pixel columns whose doubled offsets from the centre have magnitude
// m in [lo, hi] on both sides, on the pixel row y; offsets keep the parity
// of A.
void FillMirrored(const Surface& s, const EllipseRow& e, int64_t y, int64_t lo, int64_t hi,
                  uint32_t pixel) {
    int64_t parity = e.a & 1;
    if (lo < 0) lo = 0;
    if (((lo - parity) & 1) != 0) ++lo;
    if (((hi - parity) & 1) != 0) --hi;
    if (lo > hi) return;
    int64_t spans[2][2] = {{(e.centreX2 - hi) / 2, (e.centreX2 - lo) / 2},
                           {(e.centreX2 + lo) / 2, (e.centreX2 + hi) / 2}};
    int count = lo == 0 ? 1 : 2;  // offset 0 is one column: draw it once
    if (lo == 0) spans[0][1] = spans[1][1];
    for (int i = 0; i < count; ++i) {
        int64_t x0 = std::max<int64_t>(spans[i][0], s.clip.left);
        int64_t x1 = std::min<int64_t>(spans[i][1] + 1, s.clip.right);
        if (x0 < x1)
            FillSpan(s, static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y), pixel);
    }
}

// Paints the quadrant row yv (>= 0) on both of its pixel rows: the outline
// run of offsets [lo, hi] and the brush inside it.
void DrawEllipseRow(const Surface& s, const EllipseRow& e, int64_t yv, int64_t lo, int64_t hi) {
    int64_t rows[2] = {(e.centreY2 - yv) / 2, (e.centreY2 + yv) / 2};
    for (int i = 0; i < (yv == 0 ? 1 : 2); ++i) {
        int64_t y = rows[i];
        if (y < s.clip.top || y >= s.clip.bottom) continue;
        if (e.brush) FillMirrored(s, e, y, 0, lo - 2, e.brushPixel);
        if (e.pen) FillMirrored(s, e, y, lo, hi, e.penPixel);
    }
}

int64_t Residual(const EllipseRow& e, int64_t x, int64_t y) {
    return e.b * e.b * x * x + e.a * e.a * y * y - e.a * e.a * e.b * e.b;
}

// One step of the walk from (x, y), by the residual rule above.
void StepWalk(const EllipseRow& e, int64_t* x, int64_t* y) {
    int64_t d = Residual(e, *x - 2, *y + 2);
    bool vertical = d < 0 && Residual(e, *x, *y + 2) + d < 0;
    bool horizontal = d > 0 && Residual(e, *x - 2, *y) + d > 0;
    if (!vertical) *x -= 2;
    if (!horizontal) *y += 2;
}

// The exact walk; each quadrant row's run is drawn when the walk leaves it.
void WalkEllipse(const Surface& s, const EllipseRow& e) {
    int64_t x = e.a, y = e.b & 1;
    int64_t rowY = y, rowHi = x;
    for (;;) {
        int64_t nx = x, ny = y;
        bool more = x > 0;
        if (more) StepWalk(e, &nx, &ny);
        if (!more || nx < 0 || ny != rowY) {
            DrawEllipseRow(s, e, rowY, x, rowHi);
            rowY = ny;
            rowHi = nx;
        }
        if (!more || nx < 0) return;
        x = nx;
        y = ny;
    }
}

// Largest offset of parity p not above v (v >= 0), and smallest not below.
int64_t FloorToParity(long double v, int64_t p) {
    int64_t n = static_cast<int64_t>(floorl(v));
    return ((n - p) & 1) != 0 ? n - 1 : n;
}
int64_t CeilToParity(long double v, int64_t p) {
    int64_t n = static_cast<int64_t>(ceill(v));
    return ((n - p) & 1) != 0 ? n + 1 : n;
}

// The ideal curve's |X| on quadrant row yv (0 beyond the top).
long double CurveX(const EllipseRow& e, int64_t yv) {
    if (yv >= e.b) return 0.0L;
    long double t = static_cast<long double>(yv) / static_cast<long double>(e.b);
    return static_cast<long double>(e.a) * sqrtl(1.0L - t * t);
}

// The approximation for boxes beyond the exact walk, visible rows only.
void ApproximateEllipse(const Surface& s, const EllipseRow& e, int64_t t, int64_t b) {
    int64_t p = e.a & 1;
    int64_t y0 = std::max<int64_t>(t, s.clip.top), y1 = std::min<int64_t>(b, s.clip.bottom);
    for (int64_t y = y0; y < y1; ++y) {
        int64_t yv = 2 * y - e.centreY2;
        if (yv < 0) yv = -yv;
        // Nearest pixel of the row, and the columns whose curve height lies
        // within one pixel (two doubled units) of the row.
        int64_t nearest = FloorToParity(CurveX(e, yv) + 1.0L, p);
        int64_t lo = CeilToParity(CurveX(e, yv + 1), p);
        int64_t hi = yv <= 1 ? e.a : FloorToParity(CurveX(e, yv - 1), p);
        lo = std::max<int64_t>(std::min(lo, nearest), p);
        hi = std::min(std::max(hi, nearest), e.a);
        if (e.brush) FillMirrored(s, e, y, 0, lo - 2, e.brushPixel);
        if (e.pen) FillMirrored(s, e, y, lo, hi, e.penPixel);
    }
}

void DrawEllipse(const Surface& s, int64_t l, int64_t t, int64_t r, int64_t b,
                 const EllipseRow& row) {
    if (r - l == 1 && b - t == 1) return;
    if (r - l <= 2 || b - t <= 2) {
        // No inside: every pixel of the box is outline, and a null pen
        // leaves nothing to draw.
        RECT box;
        if (row.pen && ClipBox(l, t, r, b, s.clip, &box)) FillBox(s, box, row.penPixel);
        return;
    }
    EllipseRow e = row;
    e.centreX2 = l + r - 1;
    e.centreY2 = t + b - 1;
    e.a = r - l - 1;
    e.b = b - t - 1;
    if (e.a <= kExactSemiAxis && e.b <= kExactSemiAxis)
        WalkEllipse(s, e);
    else
        ApproximateEllipse(s, e, t, b);
}

// ---- Repeated calls ---------------------------------------------------------------
//
// A line or an ellipse writes pixels decided by its kind, its coordinates,
// the pen and brush colours and the clip alone, never by what lies beneath,
// so a call with all of these the same as the one the previous frame made at
// the same point (everything before it the same too) would write what is
// still there. Its key holds them all.

// A colour or none: pixels are 24 bits, so bit 24 tells a null pen or brush.
int32_t KeyColour(bool drawn, uint32_t pixel) {
    return drawn ? static_cast<int32_t>(pixel | 0x1000000u) : 0;
}

CallKey ShapeKey(const Surface& s, int kind, int32_t pen, int32_t brush, int64_t x0, int64_t y0,
                 int64_t x1, int64_t y1) {
    CallKey key = {};
    key.v[0] = kind;
    key.v[1] = pen;
    key.v[2] = brush;
    key.v[3] = s.clip.left;
    key.v[4] = s.clip.top;
    key.v[5] = s.clip.right;
    key.v[6] = s.clip.bottom;
    // The coordinates come from int arguments.
    key.v[7] = static_cast<int32_t>(x0);
    key.v[8] = static_cast<int32_t>(y0);
    key.v[9] = static_cast<int32_t>(x1);
    key.v[10] = static_cast<int32_t>(y1);
    return key;
}

// ---- Copies -------------------------------------------------------------------------

// Copies rows of the clipped box `dst` from `src` at (sx, sy); the two may be
// the same bitmap, so rows go in the order that never reads a row already
// overwritten, each read whole before it is written. False, nothing written,
// where there is no memory for a row.
bool CopyPixels(const Surface& d, const RECT& dst, const Surface& src, int sx, int sy) {
    int w = dst.right - dst.left;
    int h = dst.bottom - dst.top;
    bool upward = d.tiles == src.tiles && dst.top > sy;
    std::vector<uint32_t> row;
    if (!layer::Resize(&row, static_cast<size_t>(w))) return false;
    if (d.bitmap) PrepareDirectWrite(d.bitmap, dst);
    for (int n = 0; n < h; ++n) {
        int at = upward ? h - 1 - n : n;
        src.tiles->ReadRun(sx, sy + at, w, row.data());
        d.tiles->WriteRun(dst.left, dst.top + at, w, row.data());
        if (d.bitmap) NoteCopy(d.bitmap, dst.top + at, dst.left, dst.right);
    }
    d.tiles->Trim();
    return true;
}

}  // namespace
}  // namespace gdi

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    layer::Record("PatBlt", layer::H(hdc), x, y, w, h, rop);
    gdi::Surface s;
    if (!gdi::GetSurface(hdc, &s, gdi::kFill)) return FALSE;
    bool draws = false;
    uint32_t pixel = 0;
    if (!gdi::PatternPixel(gdi::FindDc(hdc)->dc, rop, &draws, &pixel)) return FALSE;
    if (!draws) return TRUE;
    return gdi::FillRectangle(s, x, y, w, h, pixel);
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    layer::Record("BitBlt", layer::H(hdc), x, y, cx, cy, layer::H(hdcSrc), x1, y1, rop);
    gdi::Surface d;
    if (!gdi::GetSurface(hdc, &d, rop != SRCCOPY ? gdi::kFill : gdi::kWrite)) return FALSE;
    if (rop != SRCCOPY) {
        // The operations without a source are PatBlt's.
        bool draws = false;
        uint32_t pixel = 0;
        if (!gdi::PatternPixel(gdi::FindDc(hdc)->dc, rop, &draws, &pixel)) return FALSE;
        return draws ? gdi::FillRectangle(d, x, y, cx, cy, pixel) : TRUE;
    }
    gdi::Surface src;
    // A window DC has no pixels to read back.
    if (!gdi::GetSurface(hdcSrc, &src, d.window ? gdi::kPresent : gdi::kRead) || src.window)
        return FALSE;
    if (cx <= 0 || cy <= 0 || !src.tiles) return TRUE;
    // The destination box, clipped to the destination and to where the source
    // rectangle overlaps the source bitmap; pixels with no source stay as
    // they are.
    int64_t offX = static_cast<int64_t>(x1) - x, offY = static_cast<int64_t>(y1) - y;
    RECT box;
    if (!gdi::ClipBox(x, y, static_cast<int64_t>(x) + cx, static_cast<int64_t>(y) + cy, d.clip,
                      &box))
        return TRUE;
    RECT inSource = {0, 0, src.width, src.height};
    RECT srcBox;
    if (!gdi::ClipBox(box.left + offX, box.top + offY, box.right + offX, box.bottom + offY,
                      inSource, &srcBox))
        return TRUE;
    box = RECT{static_cast<LONG>(srcBox.left - offX), static_cast<LONG>(srcBox.top - offY),
               static_cast<LONG>(srcBox.right - offX), static_cast<LONG>(srcBox.bottom - offY)};
    if (d.window) {
        gdi::PresentBitmap(d, box, src, srcBox.left, srcBox.top);
    } else if (d.tiles) {
        return gdi::CopyPixels(d, box, src, srcBox.left, srcBox.top) ? TRUE : FALSE;
    }
    return TRUE;
}

BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    layer::Record("Ellipse", layer::H(hdc), left, top, right, bottom);
    gdi::Surface s;
    if (!gdi::GetSurface(hdc, &s)) return FALSE;
    if (s.window || !s.tiles) return TRUE;
    const gdi::Dc& dc = gdi::FindDc(hdc)->dc;
    gdi::EllipseRow e = {};
    e.pen = gdi::PenPixel(dc, &e.penPixel);
    e.brush = gdi::BrushPixel(dc, &e.brushPixel);
    // The box is normalised first: swapped corners give the same figure.
    int64_t l = std::min(left, right), r = std::max(left, right);
    int64_t t = std::min(top, bottom), b = std::max(top, bottom);
    if (l == r || t == b || (!e.pen && !e.brush)) return TRUE;
    gdi::CallKey key = gdi::ShapeKey(s, 1, gdi::KeyColour(e.pen, e.penPixel),
                                     gdi::KeyColour(e.brush, e.brushPixel), l, t, r, b);
    if (s.bitmap && gdi::RepeatCall(s.bitmap, key)) return TRUE;
    if (s.bitmap) gdi::BeginCall(s.bitmap, key);
    gdi::DrawEllipse(s, l, t, r, b, e);
    if (s.bitmap) gdi::EndCall(s.bitmap);
    return TRUE;
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    layer::Record("MoveToEx", layer::H(hdc), x, y, layer::H(lppt));
    gdi::Object* o = gdi::FindDc(hdc);
    if (!o) return FALSE;
    if (lppt) *lppt = o->dc.pos;
    o->dc.pos = POINT{x, y};
    return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
    layer::Record("LineTo", layer::H(hdc), x, y);
    gdi::Surface s;
    if (!gdi::GetSurface(hdc, &s)) return FALSE;
    gdi::Dc& dc = gdi::FindDc(hdc)->dc;
    uint32_t pixel = 0;
    if (!s.window && s.tiles && gdi::PenPixel(dc, &pixel)) {
        gdi::CallKey key =
            gdi::ShapeKey(s, 2, gdi::KeyColour(true, pixel), 0, dc.pos.x, dc.pos.y, x, y);
        if (!s.bitmap || !gdi::RepeatCall(s.bitmap, key)) {
            if (s.bitmap) gdi::BeginCall(s.bitmap, key);
            gdi::DrawLine(s, dc.pos.x, dc.pos.y, x, y, pixel);
            if (s.bitmap) gdi::EndCall(s.bitmap);
        }
    }
    dc.pos = POINT{x, y};
    return TRUE;
}
