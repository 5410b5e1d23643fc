// The tiled pixel plane: what is written reads back, a whole read sees
// every pixel (drawn or not), a tile made all one value again gives its
// memory back and takes it again on the next write that differs, a fill of
// part of a tile keeps the rest, and rectangles across tile edges read and
// fill exactly their pixels. Checked against a flat picture of the same
// operations; and a bitmap and a window's copy hold the tiles of what was
// drawn on them.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "board.h"
#include "kernel/pixel_tiles.h"
#include "layer_internal.h"
#include "null/null_window.h"

namespace {

constexpr int kW = 100, kH = 70;  // 4 x 3 tiles, the last column and row partial
constexpr uint32_t kBase = 0x000000, kRedPixel = 0xFF0000, kGrey = 0x808080;

enum Op { kSet, kFillRun, kWriteRun, kWriteInTile, kSetInTile, kFillRect, kTrim };

struct Step {
    Op op;
    // kSet: (left, top); runs: row top, [left, right) (kWriteInTile: inside a
    // tile); kSetInTile: the diagonal (left + k, top + k), k < right - left,
    // inside a tile.
    RECT r;
    uint32_t value;
};

struct TileCase {
    const char* name;
    std::vector<Step> steps;
    size_t tilesAfter;  // tiles holding memory after the steps
};

void Apply(const Step& s, pixels::TileStore* tiles, std::vector<uint32_t>* flat) {
    auto put = [flat](int x, int y, uint32_t v) { (*flat)[static_cast<size_t>(y) * kW + x] = v; };
    switch (s.op) {
        case kSet:
            tiles->Set(s.r.left, s.r.top, s.value);
            put(s.r.left, s.r.top, s.value);
            break;
        case kFillRun:
            tiles->FillRun(s.r.left, s.r.top, s.r.right - s.r.left, s.value);
            for (int x = s.r.left; x < s.r.right; ++x) put(x, s.r.top, s.value);
            break;
        case kWriteRun: {
            // Pixels value, value + 1, ...: every one different.
            std::vector<uint32_t> src;
            for (int x = s.r.left; x < s.r.right; ++x) src.push_back(s.value + x);
            tiles->WriteRun(s.r.left, s.r.top, s.r.right - s.r.left, src.data());
            for (int x = s.r.left; x < s.r.right; ++x) put(x, s.r.top, s.value + x);
            break;
        }
        case kWriteInTile: {
            // Every pixel `value`, into a tile that holds a page.
            std::vector<uint32_t> src(static_cast<size_t>(s.r.right - s.r.left), s.value);
            tiles->WriteInTile(tiles->TileIndex(s.r.left, s.r.top),
                               pixels::TileStore::InTile(s.r.left, s.r.top), s.r.right - s.r.left,
                               src.data(), 0);
            for (int x = s.r.left; x < s.r.right; ++x) put(x, s.r.top, s.value);
            break;
        }
        case kSetInTile: {
            std::vector<uint16_t> at;
            for (int k = 0; k < s.r.right - s.r.left; ++k) {
                at.push_back(
                    static_cast<uint16_t>(pixels::TileStore::InTile(s.r.left + k, s.r.top + k)));
                put(s.r.left + k, s.r.top + k, s.value);
            }
            tiles->SetInTile(tiles->TileIndex(s.r.left, s.r.top), at.data(),
                             static_cast<int>(at.size()), s.value);
            break;
        }
        case kFillRect:
            tiles->FillRect(s.r, s.value);
            for (int y = s.r.top; y < s.r.bottom; ++y)
                for (int x = s.r.left; x < s.r.right; ++x) put(x, y, s.value);
            break;
        case kTrim: tiles->Trim(); break;
    }
}

TEST(PixelTiles, WritesReadBackAndUniformTilesGiveTheirMemoryBack) {
    const TileCase cases[] = {
        // Nothing written: no memory, every pixel the store's value.
        {"untouched", {}, 0},
        // One pixel: its tile alone takes memory.
        {"one pixel", {{kSet, {40, 10, 0, 0}, kRedPixel}}, 1},
        // The store's own value written over a uniform tile takes none.
        {"ground over ground",
         {{kSet, {40, 10, 0, 0}, kBase}, {kFillRun, {0, 5, 100, 0}, kBase}},
         0},
        // A run across three tile edges takes the four tiles of its row.
        {"run across tiles", {{kFillRun, {10, 33, 99, 0}, kRedPixel}}, 4},
        // Pixels copied in, across a tile edge.
        {"copied run", {{kWriteRun, {20, 64, 50, 0}, 0x10}}, 2},
        // Drawn and cleared again: held until the trim, then given back...
        {"cleared, not trimmed", {{kSet, {3, 3, 0, 0}, kRedPixel}, {kSet, {3, 3, 0, 0}, kBase}}, 1},
        {"cleared and trimmed",
         {{kSet, {3, 3, 0, 0}, kRedPixel}, {kSet, {3, 3, 0, 0}, kBase}, {kTrim, {}, 0}},
         0},
        // ...and taken again on the next write that differs.
        {"taken again",
         {{kSet, {3, 3, 0, 0}, kRedPixel},
          {kSet, {3, 3, 0, 0}, kBase},
          {kTrim, {}, 0},
          {kSet, {5, 6, 0, 0}, kGrey}},
         1},
        // A tile with two pixels drawn, one cleared: still held.
        {"half cleared",
         {{kSet, {3, 3, 0, 0}, kRedPixel},
          {kSet, {4, 3, 0, 0}, kRedPixel},
          {kSet, {3, 3, 0, 0}, kBase},
          {kTrim, {}, 0}},
         1},
        // A fill of part of a tile keeps the rest of it.
        {"part of a tile",
         {{kSet, {1, 1, 0, 0}, kRedPixel}, {kFillRect, {8, 8, 20, 20}, kGrey}},
         1},
        // A fill over whole tiles makes them uniform: the drawn one gives its
        // memory back at once, and only the seven tiles it covers in part
        // take some.
        {"whole tiles filled",
         {{kSet, {40, 40, 0, 0}, kRedPixel}, {kFillRect, {30, 30, 70, 70}, kGrey}},
         7},
        // The whole store filled: every tile uniform, the edge ones too.
        {"whole store",
         {{kFillRun, {0, 0, 100, 0}, kRedPixel}, {kFillRect, {0, 0, kW, kH}, kGrey}},
         0},
        // A run written inside a tile that holds a page: counted as any write,
        // so that the tile written back to its ground is given back...
        {"in-tile run cleared",
         {{kSet, {40, 40, 0, 0}, kRedPixel},
          {kWriteInTile, {36, 40, 50, 0}, kGrey},
          {kWriteInTile, {33, 40, 63, 0}, kBase},
          {kTrim, {}, 0}},
         0},
        // ...and one with a pixel left over keeps its page.
        {"in-tile run, a pixel left",
         {{kSet, {40, 41, 0, 0}, kRedPixel},
          {kWriteInTile, {36, 40, 50, 0}, kGrey},
          {kWriteInTile, {33, 40, 63, 0}, kBase},
          {kTrim, {}, 0}},
         1},
        // A line's pixels in a tile, written together: the ground over a
        // uniform tile takes no page...
        {"line piece of ground", {{kSetInTile, {34, 2, 60, 0}, kBase}}, 0},
        // ...another value takes one...
        {"line piece", {{kSetInTile, {34, 2, 60, 0}, kRedPixel}}, 1},
        // ...and the piece drawn again with the ground gives it back, a
        // pixel of it drawn over already counted once.
        {"line piece cleared",
         {{kSetInTile, {34, 2, 60, 0}, kRedPixel},
          {kSet, {40, 8, 0, 0}, kGrey},
          {kSetInTile, {34, 2, 60, 0}, kBase},
          {kTrim, {}, 0}},
         0},
        // A pixel beside the piece keeps the page when the piece is cleared.
        {"line piece cleared, a pixel left",
         {{kSet, {35, 2, 0, 0}, kGrey},
          {kSetInTile, {34, 2, 60, 0}, kRedPixel},
          {kSetInTile, {34, 2, 60, 0}, kBase},
          {kTrim, {}, 0}},
         1},
        // A tile filled uniform with a new value, then its ground drawn back.
        {"new ground",
         {{kFillRect, {0, 0, kW, kH}, kGrey},
          {kSet, {50, 50, 0, 0}, kRedPixel},
          {kSet, {50, 50, 0, 0}, kGrey},
          {kTrim, {}, 0}},
         0},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        pixels::TileStore tiles;
        tiles.Init(kW, kH, kBase);
        std::vector<uint32_t> flat(static_cast<size_t>(kW) * kH, kBase);
        for (const Step& s : c.steps) Apply(s, &tiles, &flat);
        EXPECT_EQ(c.tilesAfter, tiles.TilesHeld());
        // A whole read sees every pixel, pixel reads the same.
        std::vector<uint32_t> read(flat.size(), 0x123456);
        tiles.ReadRect(RECT{0, 0, kW, kH}, read.data(), kW);
        EXPECT_EQ(flat, read);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(flat[static_cast<size_t>(y) * kW + x], tiles.Get(x, y)) << x << "," << y;
    }
}

// A change made in place, as the present's single-pixel loop makes it,
// leaves the store's own work to the store: a page to take or a tile all its
// value again is answered kNeedsStore with the pixel as it was, and the
// caller's Change then does it (the tile given back at the trim).
TEST(PixelTiles, InPlaceChangesLeaveTheStoresWorkToTheStore) {
    using C = pixels::TileStore::Cursor;
    struct Case {
        const char* name;
        std::vector<Step> before;
        int x, y;
        uint32_t value;
        C::Step answer;
        size_t tilesAfter;  // after the caller's Change where needed, and a trim
    };
    const Case cases[] = {
        // A uniform tile given its own value: nothing to do.
        {"ground over uniform", {}, 5, 5, kBase, C::kSame, 0},
        // A uniform tile given another value: a page to take.
        {"uniform tile drawn", {}, 5, 5, kRedPixel, C::kNeedsStore, 1},
        // A tile with a page: the pixel changes in place...
        {"held tile drawn", {{kSet, {6, 6, 0, 0}, kRedPixel}}, 5, 5, kGrey, C::kChanged, 1},
        // ...or is that value already.
        {"held pixel again", {{kSet, {5, 5, 0, 0}, kRedPixel}}, 5, 5, kRedPixel, C::kSame, 1},
        // The tile's last differing pixel back to its ground: uniform again.
        {"last pixel cleared", {{kSet, {5, 5, 0, 0}, kRedPixel}}, 5, 5, kBase, C::kNeedsStore, 0},
        // One of two cleared: still held, in place.
        {"one of two cleared",
         {{kSet, {5, 5, 0, 0}, kRedPixel}, {kSet, {9, 5, 0, 0}, kRedPixel}},
         5,
         5,
         kBase,
         C::kChanged,
         1},
        // A differing pixel to another differing value: the count stays.
        {"red to grey", {{kSet, {5, 5, 0, 0}, kRedPixel}}, 5, 5, kGrey, C::kChanged, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pixels::TileStore tiles;
        tiles.Init(kW, kH, kBase);
        std::vector<uint32_t> flat(static_cast<size_t>(kW) * kH, kBase);
        for (const Step& s : c.before) Apply(s, &tiles, &flat);
        const uint32_t was = tiles.Get(c.x, c.y);
        const size_t index = tiles.TileIndex(c.x, c.y), at = pixels::TileStore::InTile(c.x, c.y);
        const C::Step answer = C(&tiles).ChangeInPlace(index, at, c.value);
        EXPECT_EQ(c.answer, answer);
        EXPECT_EQ(answer == C::kNeedsStore ? was : c.value, tiles.Get(c.x, c.y));
        if (answer == C::kNeedsStore) {
            EXPECT_TRUE(tiles.Change(c.x, c.y, c.value));
        }
        tiles.Trim();
        flat[static_cast<size_t>(c.y) * kW + c.x] = c.value;
        EXPECT_EQ(c.tilesAfter, tiles.TilesHeld());
        std::vector<uint32_t> read(flat.size(), 0x123456);
        tiles.ReadRect(RECT{0, 0, kW, kH}, read.data(), kW);
        EXPECT_EQ(flat, read);
    }
}

// Rectangles across tile edges read exactly their pixels into a buffer of
// their own stride, and nothing past them.
TEST(PixelTiles, RectanglesAcrossTileEdgesReadTheirPixels) {
    const RECT rects[] = {
        {31, 31, 33, 33},  // the corner where four tiles meet
        {0, 0, 1, 1},      // one pixel
        {5, 60, 100, 70},  // the partial bottom row and right column
        {0, 0, kW, kH},    // all of it
    };
    pixels::TileStore tiles;
    tiles.Init(kW, kH, kBase);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if ((x + y) % 3 == 0) tiles.Set(x, y, static_cast<uint32_t>(y << 8 | x));
    for (const RECT& r : rects) {
        SCOPED_TRACE(testing::Message()
                     << r.left << "," << r.top << "-" << r.right << "," << r.bottom);
        const int w = r.right - r.left, h = r.bottom - r.top, stride = w + 3;
        std::vector<uint32_t> out(static_cast<size_t>(stride) * h, 0xABCDEF);
        tiles.ReadRect(r, out.data(), stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < stride; ++x) {
                int px = r.left + x, py = r.top + y;
                uint32_t want = x >= w               ? 0xABCDEFu
                                : (px + py) % 3 == 0 ? static_cast<uint32_t>(py << 8 | px)
                                                     : kBase;
                ASSERT_EQ(want, out[static_cast<size_t>(y) * stride + x]) << x << "," << y;
            }
    }
}

// A store moved keeps its tiles; the one moved from holds none. Released,
// a store gives every tile back to the process.
TEST(PixelTiles, MovedAndReleasedStoresKeepTheCount) {
    size_t before = layer::TilesInUse();
    pixels::TileStore a;
    a.Init(kW, kH, kBase);
    a.FillRun(0, 0, kW, kRedPixel);
    EXPECT_EQ(4u, a.TilesHeld());
    EXPECT_EQ(before + 4, layer::TilesInUse());
    pixels::TileStore b = std::move(a);
    EXPECT_EQ(0u, a.TilesHeld());
    EXPECT_EQ(4u, b.TilesHeld());
    EXPECT_EQ(kRedPixel, b.Get(99, 0));
    b.Release();
    EXPECT_EQ(before, layer::TilesInUse());
}

}  // namespace

// ---- A bitmap's and a window's pixels in tiles ------------------------------

namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;

// The tiles of a picture with a pixel that is not black: the ones that hold
// memory in a store that started black.
size_t DrawnTiles(const uint32_t* pixels, int width, int height) {
    const int across = (width + pixels::kTileSide - 1) / pixels::kTileSide;
    const int down = (height + pixels::kTileSide - 1) / pixels::kTileSide;
    std::vector<bool> drawn(static_cast<size_t>(across) * down, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<size_t>(y) * width + x] != 0)
                drawn[static_cast<size_t>(y / pixels::kTileSide) * across + x / pixels::kTileSide] =
                    true;
    size_t count = 0;
    for (bool d : drawn) count += d ? 1 : 0;
    return count;
}

void Diagonal(const Board& b) {
    MoveToEx(b.dc, 0, 0, nullptr);
    LineTo(b.dc, b.width - 1, b.height - 1);
}
void Steep(const Board& b) {
    MoveToEx(b.dc, 700, 0, nullptr);
    LineTo(b.dc, 760, b.height - 1);
}
void Dial(const Board& b) {
    HGDIOBJ old = SelectObject(b.dc, GetStockObject(NULL_BRUSH));
    Ellipse(b.dc, 500, 100, 1400, 1000);
    SelectObject(b.dc, old);
}
void Date(const Board& b) { TextOutA(b.dc, 900, 700, "2005", 4); }
void Nothing(const Board&) {}

struct FramesCase {
    const char* name;
    std::vector<void (*)(const Board&)> frames;  // each over a black fill but the first
};

// A clock's kinds of drawing, one frame or several, each frame copied to a
// window: the bitmap and the window's copy hold memory in exactly the tiles
// with a pixel drawn in the last frame, and give every tile back when they
// go.
TEST(PixelTiles, BitmapAndWindowCopyHoldTheTilesOfWhatIsDrawn) {
    const FramesCase cases[] = {
        // Nothing drawn: no memory.
        {"black", {Nothing}},
        // Lines across the screen: a tile or two a 32 pixels of their length.
        {"a diagonal line", {Diagonal}},
        {"a steep line", {Steep}},
        // The dial's outline and the date's box.
        {"a dial", {Dial}},
        {"the date", {Date}},
        // The next frame draws elsewhere: the first one's tiles are given back.
        {"a line, then another", {Diagonal, Steep}},
        // The next frame draws nothing: every tile given back.
        {"a dial, then black", {Dial, Nothing}},
        // The same frame again: the same tiles.
        {"the same dial twice", {Dial, Dial}},
    };
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSA c = {};
        c.lpfnWndProc = DefWindowProcA;
        c.lpszClassName = "tiles";
        atom = RegisterClassA(&c);
    }
    for (const FramesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = layer::TilesInUse();
        HWND hwnd = CreateWindowExA(0, "tiles", "", WS_POPUP | WS_VISIBLE, 0, 0, kScreenW, kScreenH,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, hwnd);
        const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
        Board b = MakeBoard(kScreenW, kScreenH);
        for (size_t f = 0; f < c.frames.size(); ++f) {
            if (f > 0) PatBlt(b.dc, 0, 0, kScreenW, kScreenH, BLACKNESS);
            c.frames[f](b);
            HDC window = GetDC(hwnd);
            BitBlt(window, 0, 0, kScreenW, kScreenH, b.dc, 0, 0, SRCCOPY);
            ReleaseDC(hwnd, window);
        }
        const std::vector<uint32_t> picture = Pixels(b);
        const nullwin::Window* w = nullwin::Find(id);
        ASSERT_NE(nullptr, w);
        ASSERT_EQ(picture, w->pixels) << "the window shows the bitmap";
        const size_t drawn = DrawnTiles(picture.data(), kScreenW, kScreenH);
        if (c.frames.back() != Nothing) {
            EXPECT_GT(drawn, 0u);
        }
        EXPECT_EQ(drawn, w->shown.copy.TilesHeld()) << "the window's copy";
        EXPECT_EQ(drawn, layer::TilesInUse() - before - w->shown.copy.TilesHeld()) << "the bitmap";
        FreeBoard(b);
        DestroyWindow(hwnd);
        EXPECT_EQ(w->shown.copy.TilesHeld(), layer::TilesInUse() - before) << "the bitmap gone";
    }
}

}  // namespace
