// The tiled pixel plane (pixel_tiles.h): runs cut at tile edges, each piece
// one lookup; the count of a tile's pixels that differ from its ground kept
// with every write, so that a tile drawn over and cleared again is known to
// be uniform without reading it.
#include "kernel/pixel_tiles.h"

#include "growth.h"
#include "layer_internal.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace pixels {

void TileStore::Init(int width, int height, uint32_t value) {
    Release();
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    across_ = static_cast<size_t>((width_ + kTileSide - 1) >> kTileShift);
    size_t down = static_cast<size_t>((height_ + kTileSide - 1) >> kTileShift);
    tiles_.assign(across_ * down, Tile{nullptr, value, 0, false});
}

void TileStore::InitFlat(uint32_t* pixels, int width, int height, int stride) {
    Release();
    flat_ = pixels;
    width_ = width;
    height_ = height;
    stride_ = static_cast<size_t>(stride);
}

void TileStore::Release() {
    for (Tile& t : tiles_) layer::FreeTile(t.pixels);
    tiles_.clear();
    tiles_.shrink_to_fit();
    uniform_.clear();
    held_ = 0;
    flat_ = nullptr;
    width_ = height_ = 0;
    across_ = stride_ = 0;
}

void TileStore::Take(TileStore* other) {
    width_ = other->width_;
    height_ = other->height_;
    across_ = other->across_;
    tiles_.swap(other->tiles_);
    uniform_.swap(other->uniform_);
    held_ = other->held_;
    flat_ = other->flat_;
    stride_ = other->stride_;
    other->tiles_.clear();
    other->uniform_.clear();
    other->held_ = 0;
    other->flat_ = nullptr;
    other->width_ = other->height_ = 0;
}

// A page for a uniform tile, every pixel its value. No page left is the end
// of the run: the pixel has nowhere to go.
void TileStore::Materialize(Tile* t) {
    bool zeroed = false;
    uint32_t* page = layer::AllocateTile(t->value == 0, &zeroed);
    if (!page) layer::OutOfMemory();
    if (t->value != 0)
        std::fill_n(page, kTilePixels, t->value);
    else if (!zeroed)
        memset(page, 0, layer::kTileBytes);
    t->pixels = page;
    t->differing = 0;
    ++held_;
}

// Where the list cannot grow, the tile keeps its page until a later write
// that leaves it uniform queues it.
void TileStore::Queue(Tile* t) {
    if (t->queued || !layer::Append(&uniform_, static_cast<size_t>(t - tiles_.data()))) return;
    t->queued = true;
}

void TileStore::GiveBack(Tile* t, bool uniform) {
    layer::FreeTile(t->pixels, uniform && t->value == 0);
    t->pixels = nullptr;
    t->differing = 0;
    --held_;
}

void TileStore::FillRun(int x, int y, int n, uint32_t v) {
    if (flat_) {
        std::fill_n(flat_ + static_cast<size_t>(y) * stride_ + x, n, v);
        return;
    }
    while (n > 0) {
        int piece = std::min(n, kTileSide - (x & (kTileSide - 1)));
        size_t index = TileIndex(x, y);
        Tile& t = tiles_[index];
        if (t.pixels || v != t.value) {
            if (!t.pixels) Materialize(&t);
            uint32_t* p = t.pixels + InTile(x, y);
            const uint32_t ground = t.value;
            int change = 0;
            for (int i = 0; i < piece; ++i) change += static_cast<int>(p[i] != ground);
            std::fill_n(p, piece, v);
            t.differing = static_cast<int16_t>(t.differing - change + (v != ground ? piece : 0));
            if (t.differing == 0) Queue(&t);
        }
        x += piece;
        n -= piece;
    }
}

void TileStore::SetInTile(size_t index, const uint16_t* at, int n, uint32_t v) {
    if (n <= 0) return;
    Tile& t = tiles_[index];
    if (!t.pixels) {
        if (v == t.value) return;
        Materialize(&t);
    }
    // Each pixel adds whether it differs now and takes away whether it did.
    uint32_t* const page = t.pixels;
    const uint32_t ground = t.value;
    const int differs = static_cast<int>(v != ground);
    int change = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t& p = page[at[i]];
        change += differs - static_cast<int>(p != ground);
        p = v;
    }
    t.differing = static_cast<int16_t>(t.differing + change);
    if (t.differing == 0) Queue(&t);
}

void TileStore::WriteRun(int x, int y, int n, const uint32_t* src, uint32_t orBits) {
    if (flat_) {
        uint32_t* p = flat_ + static_cast<size_t>(y) * stride_ + x;
        for (int i = 0; i < n; ++i) p[i] = src[i] | orBits;
        return;
    }
    while (n > 0) {
        int piece = std::min(n, kTileSide - (x & (kTileSide - 1)));
        size_t index = TileIndex(x, y);
        Tile& t = tiles_[index];
        const uint32_t ground = t.value;
        if (!t.pixels) {
            // Its own value written over a uniform tile takes no page.
            int same = 0;
            while (same < piece && (src[same] | orBits) == ground) ++same;
            if (same < piece) Materialize(&t);
        }
        if (t.pixels) {
            uint32_t* p = t.pixels + InTile(x, y);
            int change = 0;
            for (int i = 0; i < piece; ++i) {
                uint32_t w = src[i] | orBits;
                change += static_cast<int>(w != ground) - static_cast<int>(p[i] != ground);
                p[i] = w;
            }
            t.differing = static_cast<int16_t>(t.differing + change);
            if (t.differing == 0) Queue(&t);
        }
        x += piece;
        n -= piece;
        src += piece;
    }
}

void TileStore::ReadRun(int x, int y, int n, uint32_t* out) const {
    if (flat_) {
        memcpy(out, flat_ + static_cast<size_t>(y) * stride_ + x,
               static_cast<size_t>(n) * sizeof(uint32_t));
        return;
    }
    while (n > 0) {
        int piece = std::min(n, kTileSide - (x & (kTileSide - 1)));
        const Tile& t = tiles_[TileIndex(x, y)];
        if (t.pixels)
            memcpy(out, t.pixels + InTile(x, y), static_cast<size_t>(piece) * sizeof(uint32_t));
        else
            std::fill_n(out, piece, t.value);
        x += piece;
        n -= piece;
        out += piece;
    }
}

void TileStore::ReadRect(const RECT& r, uint32_t* out, int outStride) const {
    for (int y = r.top; y < r.bottom; ++y)
        ReadRun(r.left, y, r.right - r.left, out + static_cast<ptrdiff_t>(y - r.top) * outStride);
}

void TileStore::FillRect(const RECT& r, uint32_t v) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (flat_) {
        for (int y = r.top; y < r.bottom; ++y) FillRun(r.left, y, r.right - r.left, v);
        return;
    }
    // The tiles the rectangle covers whole (an edge tile of the plane is
    // whole where the rectangle reaches the plane's edge).
    int tx0 = (r.left + kTileSide - 1) >> kTileShift;
    int ty0 = (r.top + kTileSide - 1) >> kTileShift;
    int tx1 = r.right == width_ ? static_cast<int>(across_) : r.right >> kTileShift;
    int ty1 = r.bottom == height_ ? static_cast<int>(tiles_.size() / std::max<size_t>(across_, 1))
                                  : r.bottom >> kTileShift;
    bool whole = tx0 < tx1 && ty0 < ty1;
    if (whole) {
        for (int ty = ty0; ty < ty1; ++ty)
            for (int tx = tx0; tx < tx1; ++tx) {
                Tile& t = tiles_[static_cast<size_t>(ty) * across_ + static_cast<size_t>(tx)];
                if (t.pixels) GiveBack(&t);
                t.value = v;
            }
    }
    // The rest row by row, in runs that pass over the whole tiles.
    int wholeLeft = tx0 << kTileShift;
    int wholeRight = std::min(tx1 << kTileShift, width_);
    int wholeTop = ty0 << kTileShift;
    int wholeBottom = std::min(ty1 << kTileShift, height_);
    for (int y = r.top; y < r.bottom; ++y) {
        if (whole && y >= wholeTop && y < wholeBottom) {
            if (r.left < wholeLeft) FillRun(r.left, y, wholeLeft - r.left, v);
            if (wholeRight < r.right) FillRun(wholeRight, y, r.right - wholeRight, v);
        } else {
            FillRun(r.left, y, r.right - r.left, v);
        }
    }
    Trim();
}

void TileStore::Trim() {
    for (size_t index : uniform_) {
        Tile& t = tiles_[index];
        t.queued = false;
        if (t.pixels && t.differing == 0) GiveBack(&t, true);
    }
    uniform_.clear();
}

}  // namespace pixels
