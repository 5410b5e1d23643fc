// Pixel memory (kernel/kernel_memory.cpp): flat buffers of pixels, and the
// pages of the tiles that a bitmap's pixels and a backend's copy of a window
// live in (kernel/pixel_tiles.h).
#pragma once

#include "address_sanitizer.h"
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace layer {

// Zeroed memory for a flat buffer of `bytes` of pixels, large buffers in
// 2 MiB pages where the system gives them; null where there is none to be
// had. Given back with FreePixelMemory and the same size. A bitmap's pixels
// and a window's copy are kept in tiles instead (below).
void* AllocatePixelMemory(size_t bytes);
// A buffer of at least kHugePageBytes starts on such a boundary, but under
// the address sanitizer, where every buffer stays on its heap (whose guard
// zones catch a write past a buffer's end; a mapping has none).
constexpr size_t kHugePageBytes = size_t{2} << 20;
#ifdef REDCLOCK_ASAN
constexpr bool kMapsLargePixelMemory = false;
#else
constexpr bool kMapsLargePixelMemory = true;
#endif
void FreePixelMemory(void* memory, size_t bytes);

// The memory of one tile of pixels (kernel/pixel_tiles.h): kTileBytes, on
// such a boundary, one page. Null where there is none to be had. A tile
// given back is kept for the next one taken, up to a reserve; past it the
// page goes back to the system. Under the address sanitizer every tile is a
// buffer of its heap.
constexpr size_t kTileBytes = 4096;
// `*zeroed` tells whether the page holds only zeros (one given back so, or
// one the system gives zeroed); otherwise its contents are whatever was
// there. `wantZero` asks for such a page first: a black tile then needs no
// clearing, and a moving hand on black takes and gives back tiles all the
// time.
uint32_t* AllocateTile(bool wantZero, bool* zeroed);
// `zeroed`: the caller knows the page holds only zeros (a tile all black
// again).
void FreeTile(uint32_t* tile, bool zeroed = false);
// Tiles taken and not given back, over every store.
size_t TilesInUse();

// Ends the run where memory ran out and nothing can go on without it (a
// pixel with no page to hold it): a line on stderr and exit code 1.
[[noreturn]] void OutOfMemory();

}  // namespace layer
