// State shared by the GDI group's files: the handle table and the objects it
// holds (gdi_object.cpp), the rasteriser (gdi_raster.cpp) and the text path
// (gdi_text.cpp). Not part of the layer's contract with USER or the backends;
// the GDI tests include it to reach the code page decoder.
#pragma once

#include "backend.h"
#include "cp932.h"
#include "gdi_services.h"
#include "kernel/pixel_tiles.h"
#include "observer.h"
#include "win32.h"

#include <stdint.h>

namespace gdi {

// ---- Objects ----------------------------------------------------------------

enum Kind : uint8_t { kFree = 0, kDc, kPen, kBrush, kBitmap, kFont };

struct Damage;

struct Bitmap {
    int width;
    int height;
    int bitsPixel;             // 32, or 1 for the stock 1 x 1 monochrome bitmap
    pixels::TileStore* tiles;  // width x height pixels, 0x00RRGGBB
    uint32_t selectedInto;     // handle value of the memory DC holding it, 0: none
    Damage* damage;            // where it was drawn (gdi_damage.cpp); null: not tracked
    // Lines are only noted, not written, while this is set (a tracked bitmap
    // whose memory is all one colour; see gdi_damage.cpp). Kept here, not in
    // the damage, so that a line's walk asks it per pixel without a call.
    bool writesDeferred;
};

struct Dc {
    bool window;        // a window's client area (GetDC, BeginPaint)
    uint32_t windowId;  // native window of a window DC
    int clientWidth;
    int clientHeight;
    RECT clip;     // window DC: clip in client coordinates, already inside the client area
    uint32_t pen;  // handle values of the selected objects
    uint32_t brush;
    uint32_t font;
    uint32_t bitmap;  // memory DC only
    COLORREF textColor;
    COLORREF bkColor;
    int bkMode;  // 2: OPAQUE, the only mode the subset can set
    POINT pos;   // current position
};

struct Object {
    Kind kind;
    bool stock;
    uint16_t generation;  // bumped on every free, so stale handles stop resolving
    int selectCount;      // DCs holding this pen, brush or font now
    COLORREF color;       // pen and brush
    bool isNull;          // NULL_PEN, NULL_BRUSH: draw nothing
    Bitmap bitmap;
    Dc dc;
};

// The object a handle names if it is alive and of `kind`; null otherwise.
Object* Find(const void* handle, Kind kind);
inline Object* FindDc(HDC dc) { return Find(dc, kDc); }
Object* FindByValue(uint32_t value, Kind kind);

// ---- Pixels -------------------------------------------------------------------

// COLORREF is 0x00BBGGRR; the pixels are 0x00RRGGBB.
inline uint32_t ToPixel(COLORREF c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// Where a DC's drawing lands. For a memory DC, its selected bitmap with the
// bitmap's bounds as clip. For a window DC there are no pixels to read or
// write in place (tiles is null); `clip` is the DC's clip rectangle in client
// coordinates, and opaque results go to the window through PresentPixels.
struct Surface {
    pixels::TileStore* tiles;
    int width;
    int height;
    RECT clip;  // left/top inclusive, right/bottom exclusive; may be empty
    bool window;
    uint32_t windowId;
    Bitmap* bitmap;  // memory DC: the bitmap whose pixels these are
};

// What a caller does with a memory DC's pixels: a bitmap's pixels are made
// what they logically are only as far as the use needs (see gdi_damage.cpp).
enum Access {
    kWrite,    // draws: a pending whole fill is written out first
    kFill,     // fills only: a whole fill may itself be left pending
    kRead,     // reads: every pixel as it logically is
    kPresent,  // a copy to a window: as kRead, but lines may stay unwritten
};

// False for a handle that names no DC.
bool GetSurface(HDC dc, Surface* surface, Access access = kWrite);

// Colour of the DC's pen / brush as a pixel; false where it is a null one
// (or the DC names no pen / brush).
bool PenPixel(const Dc& dc, uint32_t* pixel);
bool BrushPixel(const Dc& dc, uint32_t* pixel);

// Fills [x0, x1) x [y0, y1), already inside the surface, with one value.
void FillSpan(const Surface& s, int x0, int x1, int y, uint32_t pixel);
void FillBox(const Surface& s, const RECT& box, uint32_t pixel);

// Clips a box given in 64-bit coordinates (right/bottom exclusive) to `clip`;
// false where nothing remains.
bool ClipBox(int64_t left, int64_t top, int64_t right, int64_t bottom, const RECT& clip, RECT* out);

// ---- Damage (gdi_damage.cpp) -----------------------------------------------------
//
// A bitmap knows where it was drawn since its pixels were last all one
// colour, so a fill of the whole bitmap with that colour rewrites only those
// spans, and a copy to a window names only the spans that changed since the
// window last got the whole bitmap. Every write to a tracked bitmap's pixels
// goes through FillSpan or NoteSpan.

Damage* NewDamage(int width, int height);
void FreeDamage(Damage* damage);
// Row y, columns [x0, x1) of the bitmap were written: with one value, with
// pixels copied from elsewhere, or with the rows of a text box (`box`, the
// clipped box of the text drawn at (x, y)).
void NoteSpan(Bitmap* bitmap, int y, int x0, int x1, uint32_t pixel);
void NoteCopy(Bitmap* bitmap, int y, int x0, int x1);
// True where the span repeats, mark for mark, what the bitmap held before
// its last whole fill, whose pixels are still there: it is noted and need not
// be written.
bool RepeatSpan(Bitmap* bitmap, int y, int x0, int x1, uint32_t pixel);
void NoteText(Bitmap* bitmap, const RECT& box, int x, int y, const char* bytes, int count,
              uint32_t color, uint32_t background);
// True where the text repeats, box and all, one the bitmap's previous frame
// drew, with its pixels still there: its rows are noted from that frame's
// and nothing is drawn (the pairing of RepeatCall, below).
bool RepeatText(Bitmap* bitmap, const RECT& box, int x, int y, const char* bytes, int count,
                uint32_t color, uint32_t background);
// A drawing call that writes the same pixels whatever lies beneath (a line,
// an ellipse with solid or null pen and brush), named by what decides them:
// its kind, arguments, clip and the DC state it reads. Zero-filled first.
struct CallKey {
    int32_t v[12];
};
// True where the call repeats the one the bitmap's previous frame made at
// this point, with everything before it the same: its marks are noted from
// that frame's and nothing is drawn, its pixels being still there.
bool RepeatCall(Bitmap* bitmap, const CallKey& key);
// Around a call that is drawn, so that the next frame can repeat it.
void BeginCall(Bitmap* bitmap, const CallKey& key);
void EndCall(Bitmap* bitmap);
// A fill of the whole bitmap with one value.
void SolidFill(Bitmap* bitmap, uint32_t pixel);
// Writes out a whole-bitmap fill left pending, before the pixels are drawn
// on; Settle also makes every pixel what it logically is, before they are
// read.
void SettlePending(Bitmap* bitmap);
void Settle(Bitmap* bitmap);
// Settle for a copy to a window, which may send lines not yet written
// (PresentBitmap); the pixels are then what they logically are except under
// those lines.
void SettleForPresent(Bitmap* bitmap);
// True while the bitmap's lines are noted but not written (see
// gdi_damage.cpp): FillSpan and the line walk then only note them.
inline bool WritesDeferred(const Bitmap* bitmap) { return bitmap->writesDeferred; }
// Before pixels are written straight into `box` (text, a copy): the lines
// not written yet go first wherever they would lie under them.
void PrepareDirectWrite(Bitmap* bitmap, const RECT& box);
// Sends `box` of a window (clipped already) from `src` at (sx, sy).
void PresentBitmap(const Surface& window, const RECT& box, const Surface& src, int sx, int sy);
// Sends `box` of a window from pixels the layer composed apart.
void PresentOther(uint32_t window, const RECT& box, const uint32_t* pixels, int stride);

// ---- Text -----------------------------------------------------------------------

// Height of the system font's character cell, and the advances of its
// half-width (single-byte) and full-width (double-byte) characters.
constexpr int kCellHeight = 16;
constexpr int kHalfAdvance = 8;
constexpr int kFullAdvance = 16;

using layer::IsLeadByte932;

// Decodes one character of code page 932 at bytes[0..count): returns the
// bytes it takes (1 or 2; 0 when count <= 0) and stores the code point. Byte
// sequences that map to nothing give U+30FB, the code page's default
// character, as the platform's conversion does.
int DecodeChar932(const char* bytes, int count, uint32_t* codePoint);

// Width in pixels of the text as the system font lays it out.
int TextWidth932(const char* bytes, int count);

// The file the system font's glyphs come from; empty where none could be
// opened.
const char* FontFile();

}  // namespace gdi
