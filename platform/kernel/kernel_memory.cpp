// KERNEL: zeroed memory for buffers of pixels (a bitmap's, a window's copy
// of what it shows), in 2 MiB pages where the system gives them on request.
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

#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = layer::kHugePageBytes;
constexpr bool kMapLarge = layer::kMapsLargePixelMemory;

size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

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
    void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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

}  // namespace layer
