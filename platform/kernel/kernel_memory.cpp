// KERNEL: zeroed memory for flat buffers of pixels, in 2 MiB pages where
// the system gives them on request; and the pages of pixel tiles
// (pixel_tiles.h), which bitmaps and windows' copies take where they are
// drawn.
//
// Why: a frame of the clock touches a screen-sized buffer once a row along
// each moving line, and at 3840 pixels a row of 4 KiB pages puts every such
// row on a page of its own: a miss in the TLB for nearly every pixel of a
// hand, in the bitmap and again in the copy. A buffer of 2 MiB pages is a
// few dozen TLB entries. Small buffers come from calloc; a large
// one is mapped on a 2 MiB boundary and advised. Where the system declines
// (no transparent huge pages), the mapping is of ordinary pages and works
// the same.
#include "pixel_memory.h"

#include "growth.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr size_t kHugePage = layer::kHugePageBytes;
constexpr bool kMapLarge = layer::kMapsLargePixelMemory;

size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// Tiles are mapped this many at a time; a tile given back keeps its place
// in its slab, and past the reserve its page goes back to the system.
constexpr size_t kTilesPerSlab = 64;
constexpr size_t kWarmReserve = 32;

// The free tiles: `warm` ones still hold their pages (a frame's tiles come
// from here, at no cost), `cold` ones were given back to the system and
// cost a fault when next written.
// Pages kept for the next tiles: `zero` those known to hold only zeros,
// `warm` the others (both within the reserve), `cold` those given back to
// the system, which reads them as zeros when they are next touched.
struct TilePool {
    std::vector<uint32_t*> zero, warm, cold;
    size_t held = 0;
};

// Never destroyed: stores that outlive main (a static window store) give
// their tiles back during the exit.
TilePool& g_tiles = *new TilePool();

// Where a slab cannot be had, a single page may still be. The free lists
// have room for every page mapped, so giving a tile back never allocates.
bool MapSlab(TilePool* pool) {
    for (size_t tiles : {kTilesPerSlab, size_t{1}}) {
        const size_t mapped =
            pool->held + pool->zero.size() + pool->warm.size() + pool->cold.size() + tiles;
        if (!layer::Reserve(&pool->cold, mapped) || !layer::Reserve(&pool->zero, kWarmReserve) ||
            !layer::Reserve(&pool->warm, kWarmReserve))
            return false;
        void* slab = mmap(nullptr, tiles * layer::kTileBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (slab == MAP_FAILED) continue;
        for (size_t i = tiles; i-- > 0;)
            pool->cold.push_back(static_cast<uint32_t*>(slab) + i * (layer::kTileBytes / 4));
        return true;
    }
    return false;
}

}  // namespace

namespace layer {

void* AllocatePixelMemory(size_t bytes) {
    // Past half the address space there is none to be had (and a sanitizer's
    // heap would end the process rather than answer null).
    if (bytes > SIZE_MAX / 2) return nullptr;
    if (!kMapLarge || bytes < kHugePage) return calloc(bytes == 0 ? 1 : bytes, 1);
    size_t size = Rounded(bytes);
    // One huge page more than needed, so that the buffer can start on one;
    // the ends outside it are given back at once. Anonymous pages are zero.
    void* mapped =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    uintptr_t first = reinterpret_cast<uintptr_t>(mapped);
    uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
    if (start > first) munmap(mapped, start - first);
    size_t tail = first + size + kHugePage - (start + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(start + size), tail);
#ifdef MADV_HUGEPAGE
    // Only advice: ordinary pages work the same.
    madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(start);
}

void FreePixelMemory(void* memory, size_t bytes) {
    if (!memory) return;
    if (!kMapLarge || bytes < kHugePage) {
        free(memory);
        return;
    }
    munmap(memory, Rounded(bytes));
}

uint32_t* AllocateTile(bool wantZero, bool* zeroed) {
    TilePool& pool = g_tiles;
    uint32_t* tile = nullptr;
    *zeroed = false;
    if (kMapLarge) {
        if (pool.zero.empty() && pool.warm.empty() && pool.cold.empty() && !MapSlab(&pool))
            return nullptr;
        // Zeros for a black tile; a page whose zeros would be wasted otherwise.
        std::vector<uint32_t*>* order[3] = {&pool.zero, &pool.cold, &pool.warm};
        if (!wantZero) order[0] = &pool.warm, order[2] = &pool.zero;
        std::vector<uint32_t*>* from = order[0];
        if (from->empty()) from = order[1];
        if (from->empty()) from = order[2];
        tile = from->back();
        from->pop_back();
        *zeroed = from != &pool.warm;
    } else {
        // The sanitizer's heap, whose guard zones catch a write past the tile.
        tile = static_cast<uint32_t*>(aligned_alloc(kTileBytes, kTileBytes));
        if (!tile) return nullptr;
    }
    ++pool.held;
    return tile;
}

void FreeTile(uint32_t* tile, bool zeroed) {
    if (!tile) return;
    TilePool& pool = g_tiles;
    --pool.held;
    if (!kMapLarge) {
        free(tile);
        return;
    }
    if (pool.zero.size() + pool.warm.size() < kWarmReserve) {
        (zeroed ? pool.zero : pool.warm).push_back(tile);
        return;
    }
    madvise(tile, kTileBytes, MADV_DONTNEED);
    pool.cold.push_back(tile);
}

size_t TilesInUse() { return g_tiles.held; }

void OutOfMemory() {
    // write(2): stdio could want memory of its own.
    const char* name = program_invocation_short_name;
    const char tail[] = ": out of memory\n";
    if (write(2, name, strlen(name)) >= 0) (void)!write(2, tail, sizeof tail - 1);
    _exit(1);
}

}  // namespace layer
