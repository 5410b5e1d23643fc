// A plane of 32-bit pixels whose memory follows what was drawn: the plane is
// cut into tiles of 32 x 32 pixels (one 4 KiB page each); a tile that is all
// one value holds just that value, a write that makes it differ takes a page
// for it, and a tile that is all its value again gives the page back at the
// next Trim (or at once, where a fill covers it whole). A frame of the clock
// draws a few thousand pixels of a screen-sized bitmap; its tiles are the
// few hundred the dial and the hands cross.
//
// The same type views a flat buffer of the caller's (InitFlat), every pixel
// with its memory and nothing given back, so that the code reading a
// bitmap reads a buffer composed apart the same way.
//
// Reads and writes go by row runs, or a line's pixels inside a tile: one
// tile lookup a piece inside a tile, never a pixel at a time but where one
// pixel is all there is.
#pragma once

#include "win32.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace pixels {

constexpr int kTileShift = 5;
constexpr int kTileSide = 1 << kTileShift;
constexpr int kTilePixels = kTileSide * kTileSide;

class TileStore {
    struct Tile {
        uint32_t* pixels;   // null: every pixel is `value`
        uint32_t value;     // the tile's ground: uniform value, or the one it had when taken
        int16_t differing;  // pixels that are not `value`
        bool queued;        // on `uniform_`, to be looked at by Trim
    };

public:
    TileStore() = default;
    ~TileStore() { Release(); }
    TileStore(const TileStore&) = delete;
    TileStore& operator=(const TileStore&) = delete;
    TileStore(TileStore&& other) noexcept { Take(&other); }
    TileStore& operator=(TileStore&& other) noexcept {
        if (this != &other) {
            Release();
            Take(&other);
        }
        return *this;
    }

    // width x height pixels, all `value`, holding no tile.
    void Init(int width, int height, uint32_t value);
    // A view of the caller's buffer, `stride` pixels a row.
    void InitFlat(uint32_t* pixels, int width, int height, int stride);
    // Gives every tile back; the store is then empty (0 x 0).
    void Release();

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Tiles holding memory now (a view: none).
    size_t TilesHeld() const { return held_; }

    // The coordinates are inside the plane; runs stay on their row.
    uint32_t Get(int x, int y) const {
        if (flat_) return flat_[static_cast<size_t>(y) * stride_ + x];
        const Tile& t = tiles_[TileIndex(x, y)];
        return t.pixels ? t.pixels[InTile(x, y)] : t.value;
    }
    void Set(int x, int y, uint32_t v) {
        if (flat_) {
            flat_[static_cast<size_t>(y) * stride_ + x] = v;
            return;
        }
        Tile& t = tiles_[TileIndex(x, y)];
        if (!t.pixels) {
            if (v == t.value) return;
            Materialize(&t);
        }
        uint32_t& p = t.pixels[InTile(x, y)];
        const uint32_t old = p;
        p = v;
        Count(&t, old, v);
    }
    // Set, answering whether the pixel was not `v` already; one lookup for
    // the comparison and the write.
    bool Change(int x, int y, uint32_t v) {
        if (flat_) {
            uint32_t& p = flat_[static_cast<size_t>(y) * stride_ + x];
            if (p == v) return false;
            p = v;
            return true;
        }
        return ChangeAt(TileIndex(x, y), InTile(x, y), v);
    }

    // For a loop that reaches the same pixel of two tiled stores of one size
    // (a frame's source and the window's copy): the pixel's tile and its
    // place there are worked out once for both.
    bool Tiled() const { return !flat_; }
    size_t TileIndex(int x, int y) const {
        return static_cast<size_t>(y >> kTileShift) * across_ +
               static_cast<size_t>(x >> kTileShift);
    }
    static size_t InTile(int x, int y) {
        return static_cast<size_t>(((y & (kTileSide - 1)) << kTileShift) | (x & (kTileSide - 1)));
    }
    uint32_t GetAt(size_t index, size_t at) const {
        const Tile& t = tiles_[index];
        return t.pixels ? t.pixels[at] : t.value;
    }
    // A tile's pixels, its rows kTileSide apart; null where it is uniform.
    const uint32_t* TilePixels(size_t index) const { return tiles_[index].pixels; }
    bool ChangeAt(size_t index, size_t at, uint32_t v) {
        Tile& t = tiles_[index];
        if (!t.pixels) {
            if (v == t.value) return false;
            Materialize(&t);
        }
        uint32_t& p = t.pixels[at];
        const uint32_t old = p;
        if (old == v) return false;
        p = v;
        Count(&t, old, v);
        return true;
    }
    // Set of v for n pixels of tile `index`, at[i] their places there (as
    // InTile gives them), as a line's walk reaches them: one lookup, and the
    // tile's count changed once for them all. Tiled stores only.
    void SetInTile(size_t index, const uint16_t* at, int n, uint32_t v);
    // WriteRun for a piece inside tile `index` (at `at`, n pixels on its row)
    // that holds a page already: no cutting and no lookup but the one.
    void WriteInTile(size_t index, size_t at, int n, const uint32_t* src, uint32_t orBits) {
        Tile& t = tiles_[index];
        uint32_t* p = t.pixels + at;
        const uint32_t ground = t.value;
        int change = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t w = src[i] | orBits;
            change += static_cast<int>(w != ground) - static_cast<int>(p[i] != ground);
            p[i] = w;
        }
        t.differing = static_cast<int16_t>(t.differing + change);
        if (t.differing == 0) Queue(&t);
    }
    // The directory as a loop over single pixels sees it, its place and
    // row pitch held in registers rather than read again from the store at
    // every pixel: for a loop in which nothing else touches the store (a
    // write may take a page or queue a tile, which leaves the directory in
    // place). Tiled stores only.
    class Reader {
    public:
        explicit Reader(const TileStore& s) : tiles_(s.tiles_.data()), across_(s.across_) {}
        uint32_t Get(size_t index, size_t at) const {
            const Tile& t = tiles_[index];
            return t.pixels ? t.pixels[at] : t.value;
        }
        // Asks for the pixel's line ahead of its read, where it has memory.
        void Prefetch(size_t index, size_t at) const {
            if (const uint32_t* p = tiles_[index].pixels) __builtin_prefetch(p + at);
        }

    private:
        const Tile* tiles_;
        size_t across_;
    };
    class Cursor {
    public:
        explicit Cursor(TileStore* s)
            : store_(s), tiles_(s->tiles_.data()), across_(static_cast<uint32_t>(s->across_)) {}
        // In 32-bit unsigned arithmetic, which needs no widening of the
        // coordinates (they are inside the plane, so not negative).
        size_t Index(int x, int y) const {
            return (static_cast<uint32_t>(y) >> kTileShift) * across_ +
                   (static_cast<uint32_t>(x) >> kTileShift);
        }
        static size_t At(int x, int y) {
            return ((static_cast<uint32_t>(y) << kTileShift) & ((kTileSide - 1) << kTileShift)) |
                   (static_cast<uint32_t>(x) & (kTileSide - 1));
        }
        void Set(int x, int y, uint32_t v) const {
            Tile& t = tiles_[Index(x, y)];
            if (!t.pixels) {
                if (v == t.value) return;
                store_->Materialize(&t);
            }
            uint32_t& p = t.pixels[At(x, y)];
            const uint32_t old = p;
            p = v;
            store_->Count(&t, old, v);
        }
        bool Change(size_t index, size_t at, uint32_t v) const {
            Tile& t = tiles_[index];
            if (__builtin_expect(!t.pixels, 0)) {
                if (v == t.value) return false;
                store_->Materialize(&t);
            }
            uint32_t& p = t.pixels[at];
            const uint32_t old = p;
            if (old == v) return false;
            p = v;
            store_->Count(&t, old, v);
            return true;
        }

        // Asks for the pixel's line ahead of its change, where it has memory.
        void Prefetch(size_t index, size_t at) const {
            if (const uint32_t* p = tiles_[index].pixels) __builtin_prefetch(p + at, 1);
        }

        // Change for a loop that makes no call: where the write would take a
        // page or leave the tile all its value again (the store's own work,
        // Materialize and Queue), it is not made and the answer is kNeedsStore,
        // for the caller to make it with Change.
        enum Step { kSame, kChanged, kNeedsStore };
        Step ChangeInPlace(size_t index, size_t at, uint32_t v) const {
            Tile& t = tiles_[index];
            if (__builtin_expect(!t.pixels, 0)) return v == t.value ? kSame : kNeedsStore;
            uint32_t& p = t.pixels[at];
            const uint32_t old = p;
            if (old == v) return kSame;
            if (old == t.value) {
                ++t.differing;
            } else if (v == t.value) {
                if (__builtin_expect(t.differing == 1, 0)) return kNeedsStore;
                --t.differing;
            }
            p = v;
            return kChanged;
        }

    private:
        TileStore* store_;
        Tile* tiles_;
        uint32_t across_;
    };

    void FillRun(int x, int y, int n, uint32_t v);
    // src[i] | orBits for each pixel.
    void WriteRun(int x, int y, int n, const uint32_t* src, uint32_t orBits = 0);
    void ReadRun(int x, int y, int n, uint32_t* out) const;
    // The rectangle (inside the plane) into `out`, `outStride` pixels a row.
    void ReadRect(const RECT& r, uint32_t* out, int outStride) const;
    // Every pixel of the rectangle (inside the plane) `v`: tiles it covers
    // whole become uniform and give their memory back.
    void FillRect(const RECT& r, uint32_t v);
    void FillAll(uint32_t v) { FillRect(RECT{0, 0, width_, height_}, v); }
    // Gives back the tiles that are all their value again.
    void Trim();

private:
    // A pixel of tile `t` went from `old` to `v`: the count of those that
    // are not the tile's value follows, and a tile all its value again waits
    // for Trim.
    void Count(Tile* t, uint32_t old, uint32_t v) {
        if (old == v) return;
        if (old == t->value) {
            ++t->differing;
        } else if (v == t->value && --t->differing == 0) {
            Queue(t);
        }
    }
    // Out of line, so that the writes' loops keep their registers.
    __attribute__((noinline)) void Materialize(Tile* t);
    __attribute__((noinline)) void Queue(Tile* t);
    // `uniform`: every pixel of its page is its value (the differing count
    // is 0), which the pool keeps in mind for a black tile.
    void GiveBack(Tile* t, bool uniform = false);
    void Take(TileStore* other);

    int width_ = 0, height_ = 0;
    size_t across_ = 0;
    std::vector<Tile> tiles_;
    std::vector<size_t> uniform_;  // tiles that were all their value after a write
    size_t held_ = 0;
    uint32_t* flat_ = nullptr;
    size_t stride_ = 0;
};

}  // namespace pixels
