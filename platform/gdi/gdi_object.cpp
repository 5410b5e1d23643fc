// GDI objects: the handle table, the stock objects, device contexts and what
// they hold, and the calls that create, select and delete them.
//
// A handle is (generation << 16) | (slot + 1). A freed slot bumps its
// generation, so a handle kept after DeleteObject or DeleteDC resolves to
// nothing instead of to whatever reuses the slot; calls given such a handle
// fail as they do for any invalid one. The table holds at most 65535 objects,
// the platform's own ceiling for a process; creation fails beyond it.
#include "gdi_internal.h"
#include "growth.h"

#include <stdlib.h>
#include <string.h>
#include <deque>
#include <vector>

namespace gdi {
namespace {

// Slots of the stock objects, created once and never freed. The 1 x 1
// monochrome bitmap is the one every new memory DC starts with and the one
// CreateCompatibleBitmap hands out for an empty size; it is not reachable
// through GetStockObject.
enum StockSlot {
    kWhiteBrushSlot,
    kLtGrayBrushSlot,
    kGrayBrushSlot,
    kDkGrayBrushSlot,
    kBlackBrushSlot,
    kNullBrushSlot,
    kWhitePenSlot,
    kBlackPenSlot,
    kNullPenSlot,
    kSystemFontSlot,
    kDefaultBitmapSlot,
    kStockCount
};

constexpr size_t kMaxSlots = 0xFFFF;
constexpr int kOpaque = 2;

// A deque keeps references stable while it grows, so an Object* taken before
// an allocation stays valid after it.
std::deque<Object> g_table;
size_t g_firstFree = 0;  // lowest slot that may be free (a hint)
int g_liveCount = 0;     // non-stock objects alive
uint32_t g_defaultBitmapPixel = 0;
pixels::TileStore g_defaultBitmapTiles;  // a view of that one pixel

uint32_t HandleValue(size_t slot) {
    return (static_cast<uint32_t>(g_table[slot].generation) << 16) |
           static_cast<uint32_t>(slot + 1);
}

void* AsHandle(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

void MakeStock(Kind kind, COLORREF color, bool isNull) {
    Object o = {};
    o.kind = kind;
    o.stock = true;
    o.generation = 1;
    o.color = color;
    o.isNull = isNull;
    g_table.push_back(o);
}

void EnsureStock() {
    if (!g_table.empty()) return;
    MakeStock(kBrush, RGB(255, 255, 255), false);
    MakeStock(kBrush, RGB(192, 192, 192), false);
    MakeStock(kBrush, RGB(128, 128, 128), false);
    MakeStock(kBrush, RGB(64, 64, 64), false);
    MakeStock(kBrush, RGB(0, 0, 0), false);
    MakeStock(kBrush, 0, true);
    MakeStock(kPen, RGB(255, 255, 255), false);
    MakeStock(kPen, RGB(0, 0, 0), false);
    MakeStock(kPen, 0, true);
    MakeStock(kFont, 0, false);
    MakeStock(kBitmap, 0, false);
    Bitmap& b = g_table[kDefaultBitmapSlot].bitmap;
    b.width = 1;
    b.height = 1;
    b.bitsPixel = 1;
    g_defaultBitmapTiles.InitFlat(&g_defaultBitmapPixel, 1, 1, 1);
    b.tiles = &g_defaultBitmapTiles;
    g_firstFree = kStockCount;
}

// A fresh non-stock slot of `kind`, zeroed; null where the table is full.
Object* Allocate(Kind kind, uint32_t* value) {
    EnsureStock();
    size_t slot = g_firstFree;
    while (slot < g_table.size() && g_table[slot].kind != kFree) ++slot;
    if (slot == g_table.size()) {
        if (slot >= kMaxSlots) return nullptr;
        Object fresh = {};
        fresh.generation = 1;
        // No memory for a slot: no object, as the platform's calls fail.
        if (!layer::Try([fresh] { g_table.push_back(fresh); })) return nullptr;
    }
    g_firstFree = slot + 1;
    Object& o = g_table[slot];
    uint16_t generation = o.generation;
    o = Object{};
    o.kind = kind;
    o.generation = generation;
    ++g_liveCount;
    *value = HandleValue(slot);
    return &o;
}

// `handle` is the live handle of `o`; its low half is the slot.
void Free(Object* o, const void* handle) {
    size_t slot = (reinterpret_cast<uintptr_t>(handle) & 0xFFFFu) - 1;
    uint16_t generation = static_cast<uint16_t>(o->generation + 1);
    if (generation == 0 || generation > 0x7FFF) generation = 1;
    *o = Object{};
    o->generation = generation;
    if (slot < g_firstFree) g_firstFree = slot;
    --g_liveCount;
}

Object* FindAny(const void* handle) {
    EnsureStock();
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (v == 0 || static_cast<uint64_t>(v) > 0xFFFFFFFFu) return nullptr;
    size_t slot = static_cast<size_t>(v & 0xFFFFu);
    if (slot == 0 || slot > g_table.size()) return nullptr;
    Object& o = g_table[slot - 1];
    if (o.kind == kFree || o.generation != (v >> 16)) return nullptr;
    return &o;
}

uint32_t StockValue(int slot) { return HandleValue(static_cast<size_t>(slot)); }

void Unhold(uint32_t value, Kind kind) {
    Object* o = FindByValue(value, kind);
    if (o && !o->stock && o->selectCount > 0) --o->selectCount;
}

// Lets go of everything a DC holds, before the DC is freed.
void ReleaseHeld(Dc& dc) {
    Unhold(dc.pen, kPen);
    Unhold(dc.brush, kBrush);
    Unhold(dc.font, kFont);
    Object* b = FindByValue(dc.bitmap, kBitmap);
    if (b && !b->stock) b->bitmap.selectedInto = 0;
}

Object* NewDc(uint32_t* value) {
    Object* o = Allocate(kDc, value);
    if (!o) return nullptr;
    // The defaults of a new DC: white brush, black pen, black text on an
    // opaque white background, the system font, origin as current position.
    Dc& dc = o->dc;
    dc.pen = StockValue(kBlackPenSlot);
    dc.brush = StockValue(kWhiteBrushSlot);
    dc.font = StockValue(kSystemFontSlot);
    dc.textColor = RGB(0, 0, 0);
    dc.bkColor = RGB(255, 255, 255);
    dc.bkMode = kOpaque;
    return o;
}

// Puts `value` in place of `*held` for a pen, brush or font, keeping the
// selection counts that decide whether DeleteObject may free an object.
HGDIOBJ Replace(uint32_t* held, Object* incoming, uint32_t value, Kind kind) {
    uint32_t previous = *held;
    if (previous != value) {
        if (!incoming->stock) ++incoming->selectCount;
        Unhold(previous, kind);
        *held = value;
    }
    return AsHandle(previous);
}

HGDIOBJ SelectBitmap(Object* dcObject, uint32_t dcValue, Object* bm, uint32_t value) {
    Dc& dc = dcObject->dc;
    // Bitmaps go into memory DCs only, and into one of them at a time; the
    // stock 1 x 1 bitmap is the exception every new DC shares.
    if (dc.window) return nullptr;
    if (!bm->stock && bm->bitmap.selectedInto != 0 && bm->bitmap.selectedInto != dcValue)
        return nullptr;
    uint32_t previous = dc.bitmap;
    if (previous != value) {
        Object* old = FindByValue(previous, kBitmap);
        if (old && !old->stock) old->bitmap.selectedInto = 0;
        if (!bm->stock) bm->bitmap.selectedInto = dcValue;
        dc.bitmap = value;
    }
    return AsHandle(previous);
}

}  // namespace

Object* Find(const void* handle, Kind kind) {
    Object* o = FindAny(handle);
    return (o && o->kind == kind) ? o : nullptr;
}

Object* FindByValue(uint32_t value, Kind kind) { return Find(AsHandle(value), kind); }

bool GetSurface(HDC hdc, Surface* s, Access access) {
    Object* o = FindDc(hdc);
    if (!o) return false;
    const Dc& dc = o->dc;
    *s = Surface{};
    if (dc.window) {
        s->width = dc.clientWidth;
        s->height = dc.clientHeight;
        s->clip = dc.clip;
        s->window = true;
        s->windowId = dc.windowId;
        return true;
    }
    Object* b = FindByValue(dc.bitmap, kBitmap);
    if (!b) return true;  // nothing to draw on: an empty clip
    if (!b->stock) {
        if (access == kRead) Settle(&b->bitmap);
        if (access == kPresent) SettleForPresent(&b->bitmap);
        if (access == kWrite) SettlePending(&b->bitmap);
        // The settle cleared what the last frame drew and this one did not:
        // the tiles left all one colour give their memory back.
        if (access == kRead || access == kPresent) b->bitmap.tiles->Trim();
        s->bitmap = &b->bitmap;
    }
    s->tiles = b->bitmap.tiles;
    s->width = b->bitmap.width;
    s->height = b->bitmap.height;
    s->clip = RECT{0, 0, b->bitmap.width, b->bitmap.height};
    return true;
}

bool PenPixel(const Dc& dc, uint32_t* pixel) {
    Object* p = FindByValue(dc.pen, kPen);
    if (!p || p->isNull) return false;
    *pixel = ToPixel(p->color);
    return true;
}

bool BrushPixel(const Dc& dc, uint32_t* pixel) {
    Object* b = FindByValue(dc.brush, kBrush);
    if (!b || b->isNull) return false;
    *pixel = ToPixel(b->color);
    return true;
}

}  // namespace gdi

using gdi::Object;

HDC WINAPI CreateCompatibleDC(HDC hdc) {
    layer::Record("CreateCompatibleDC", layer::H(hdc));
    // A null handle means the screen, which is always there; any other must
    // name a live DC.
    if (hdc && !gdi::FindDc(hdc)) return nullptr;
    uint32_t value = 0;
    Object* o = gdi::NewDc(&value);
    if (!o) return nullptr;
    o->dc.bitmap = gdi::StockValue(gdi::kDefaultBitmapSlot);
    return static_cast<HDC>(gdi::AsHandle(value));
}

BOOL WINAPI DeleteDC(HDC hdc) {
    layer::Record("DeleteDC", layer::H(hdc));
    Object* o = gdi::FindDc(hdc);
    // A window's DC goes back with ReleaseDC or EndPaint, never with DeleteDC.
    if (!o || o->dc.window) return FALSE;
    gdi::ReleaseHeld(o->dc);
    gdi::Free(o, hdc);
    return TRUE;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    layer::Record("CreateCompatibleBitmap", layer::H(hdc), cx, cy);
    if (!gdi::FindDc(hdc) || cx < 0 || cy < 0) return nullptr;
    // An empty size gives the 1 x 1 monochrome bitmap, as documented.
    if (cx == 0 || cy == 0)
        return static_cast<HBITMAP>(gdi::AsHandle(gdi::StockValue(gdi::kDefaultBitmapSlot)));
    // Every bitmap made here is 32 bits a pixel (also for a memory DC that
    // still holds its monochrome default, where the platform would make a
    // monochrome one); the program always passes the window's DC.
    int64_t count = static_cast<int64_t>(cx) * cy;
    if (count > layer::kMaxBitmapPixels) return nullptr;
    uint32_t value = 0;
    Object* o = gdi::Allocate(gdi::kBitmap, &value);
    if (!o) return nullptr;
    // A new bitmap starts black: every tile uniform, none with memory yet.
    // Without memory for its directory there is no bitmap.
    pixels::TileStore* tiles = new (std::nothrow) pixels::TileStore();
    if (!tiles || !layer::Try([tiles, cx, cy] { tiles->Init(cx, cy, 0); })) {
        delete tiles;
        gdi::Free(o, gdi::AsHandle(value));
        return nullptr;
    }
    o->bitmap.width = cx;
    o->bitmap.height = cy;
    o->bitmap.bitsPixel = 32;
    o->bitmap.tiles = tiles;
    o->bitmap.damage = gdi::NewDamage(cx, cy);
    o->bitmap.writesDeferred = true;  // as the new damage says: all `base`
    return static_cast<HBITMAP>(gdi::AsHandle(value));
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
    layer::Record("CreatePen", iStyle, cWidth, color);
    // Styles 0 to 6 are the platform's (solid, the four dashed ones, null,
    // inside-frame). Every pen that draws is drawn solid and one pixel wide,
    // whatever its width: the subset only needs PS_SOLID of width 0 or 1.
    constexpr int kPsNull = 5;
    if (iStyle < 0 || iStyle > 6) return nullptr;
    uint32_t value = 0;
    Object* o = gdi::Allocate(gdi::kPen, &value);
    if (!o) return nullptr;
    o->color = color & 0x00FFFFFFu;
    o->isNull = iStyle == kPsNull;
    return static_cast<HPEN>(gdi::AsHandle(value));
}

HGDIOBJ WINAPI GetStockObject(int i) {
    layer::Record("GetStockObject", i);
    gdi::EnsureStock();
    int slot = -1;
    if (i >= WHITE_BRUSH && i <= NULL_PEN) slot = i;  // the first nine share their order
    if (i == SYSTEM_FONT) slot = gdi::kSystemFontSlot;
    if (slot < 0) return nullptr;
    return gdi::AsHandle(gdi::StockValue(slot));
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    layer::Record("SelectObject", layer::H(hdc), layer::H(h));
    Object* dcObject = gdi::FindDc(hdc);
    Object* o = gdi::FindAny(h);
    if (!dcObject || !o) return nullptr;
    uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
    gdi::Dc& dc = dcObject->dc;
    switch (o->kind) {
        case gdi::kPen: return gdi::Replace(&dc.pen, o, value, gdi::kPen);
        case gdi::kBrush: return gdi::Replace(&dc.brush, o, value, gdi::kBrush);
        case gdi::kFont: return gdi::Replace(&dc.font, o, value, gdi::kFont);
        case gdi::kBitmap:
            return gdi::SelectBitmap(
                dcObject, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hdc)), o, value);
        default: return nullptr;
    }
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    layer::Record("DeleteObject", layer::H(ho));
    Object* o = gdi::FindAny(ho);
    if (!o || o->kind == gdi::kDc) return FALSE;
    // Deleting a stock object is allowed and harmless: it stays.
    if (o->stock) return TRUE;
    // An object still selected into a DC is not deleted; the call reports
    // failure, as documented, and the object stays usable until it is
    // deselected and deleted again.
    if (o->kind == gdi::kBitmap) {
        if (o->bitmap.selectedInto != 0) return FALSE;
        delete o->bitmap.tiles;
        gdi::FreeDamage(o->bitmap.damage);
    } else if (o->selectCount > 0) {
        return FALSE;
    }
    gdi::Free(o, ho);
    return TRUE;
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                     LPBITMAPINFO lpbmi, UINT usage) {
    layer::Record("GetDIBits", layer::H(hdc), layer::H(hbm), start, cLines, layer::H(lpvBits),
                  layer::H(lpbmi), usage);
    Object* o = gdi::Find(hbm, gdi::kBitmap);
    if (!gdi::FindDc(hdc) || !o || !lpbmi || usage != DIB_RGB_COLORS) return 0;
    gdi::Settle(&o->bitmap);
    o->bitmap.tiles->Trim();
    const gdi::Bitmap& b = o->bitmap;
    BITMAPINFOHEADER& h = lpbmi->bmiHeader;
    if (!lpvBits) {
        // With no buffer the call describes the bitmap: all of it where the
        // caller left the bit count 0, only the image size otherwise.
        if (h.biBitCount == 0) {
            h.biWidth = b.width;
            h.biHeight = b.height;
            h.biPlanes = 1;
            h.biBitCount = static_cast<WORD>(b.bitsPixel);
            h.biCompression = BI_RGB;
            h.biClrUsed = 0;
            h.biClrImportant = 0;
        }
        int64_t rowBytes = ((static_cast<int64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
        int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
        h.biSizeImage = static_cast<DWORD>(rowBytes * rows);
        return 1;
    }
    // Only the 32-bit uncompressed layout is read: B, G, R, 0 per pixel, rows
    // of the header's width, bottom row first unless the height is negative.
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0)
        return 0;
    int64_t dibHeight = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    bool topDown = h.biHeight < 0;
    int64_t width = h.biWidth;
    int64_t copyWidth = width < b.width ? width : b.width;
    int64_t lines = 0;
    unsigned char* out = static_cast<unsigned char*>(lpvBits);
    std::vector<uint32_t> src(static_cast<size_t>(copyWidth));
    for (int64_t scan = start; scan < static_cast<int64_t>(start) + cLines && scan < dibHeight;
         ++scan) {
        int64_t row = topDown ? scan : dibHeight - 1 - scan;
        if (row >= b.height) continue;  // DIB rows past the bitmap are left alone
        unsigned char* dst = out + (scan - start) * width * 4;
        b.tiles->ReadRun(0, static_cast<int>(row), static_cast<int>(copyWidth), src.data());
        for (int64_t x = 0; x < copyWidth; ++x) {
            uint32_t p = src[x];
            dst[x * 4 + 0] = static_cast<unsigned char>(p & 0xFF);
            dst[x * 4 + 1] = static_cast<unsigned char>((p >> 8) & 0xFF);
            dst[x * 4 + 2] = static_cast<unsigned char>((p >> 16) & 0xFF);
            dst[x * 4 + 3] = 0;
        }
        ++lines;
    }
    h.biSizeImage = static_cast<DWORD>(width * 4 * dibHeight);
    return static_cast<int>(lines);
}

namespace layer {

HDC CreateWindowDC(uint32_t window, int clientWidth, int clientHeight, const RECT* clip) {
    uint32_t value = 0;
    Object* o = gdi::NewDc(&value);
    if (!o) return nullptr;
    gdi::Dc& dc = o->dc;
    dc.window = true;
    dc.windowId = window;
    dc.clientWidth = clientWidth > 0 ? clientWidth : 0;
    dc.clientHeight = clientHeight > 0 ? clientHeight : 0;
    RECT client = {0, 0, dc.clientWidth, dc.clientHeight};
    RECT wanted = clip ? *clip : client;
    if (!gdi::ClipBox(wanted.left, wanted.top, wanted.right, wanted.bottom, client, &dc.clip))
        dc.clip = RECT{0, 0, 0, 0};
    return static_cast<HDC>(gdi::AsHandle(value));
}

void ReleaseWindowDC(HDC hdc) {
    Object* o = gdi::FindDc(hdc);
    if (!o || !o->dc.window) return;
    gdi::ReleaseHeld(o->dc);
    gdi::Free(o, hdc);
}

#ifdef REDCLOCK_TEST_PACKAGE
int LiveGdiObjectCount() { return gdi::g_liveCount; }
#endif

}  // namespace layer
