// The memory a bitmap's pixels (and a window's copy) take: zeroed, as a
// fresh bitmap must start black; a large buffer on a 2 MiB boundary, so that
// the system can back it with huge pages; every byte of it usable; given
// back and taken again still zeroed; a size past the address space refused.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "pixel_memory.h"

namespace {

constexpr size_t kHuge = layer::kHugePageBytes;

struct MemoryCase {
    const char* name;
    size_t bytes;
    bool aligned;  // expected to start on a 2 MiB boundary
};

TEST(PixelMemory, ZeroedUsableAndLargeOnesAligned) {
    const MemoryCase cases[] = {
        // A 1 x 1 bitmap: from the C library's heap.
        {"one pixel", 4, false},
        // Just under a huge page: still the heap.
        {"under 2 MiB", kHuge - 4, false},
        // A huge page exactly: mapped.
        {"2 MiB", kHuge, true},
        // A 3840 x 2160 frame: mapped, and not a multiple of 2 MiB.
        {"3840 x 2160", size_t{3840} * 2160 * 4, true},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round) {
            uint8_t* memory = static_cast<uint8_t*>(layer::AllocatePixelMemory(c.bytes));
            ASSERT_NE(nullptr, memory);
            // The sanitizer's build takes every buffer from its heap.
            if (layer::kMapsLargePixelMemory) {
                EXPECT_EQ(c.aligned, reinterpret_cast<uintptr_t>(memory) % kHuge == 0);
            }
            // Zero at every page's first byte and at the last one: a second
            // round gets memory the first one wrote over and gave back.
            for (size_t at = 0; at < c.bytes; at += 4096) ASSERT_EQ(0, memory[at]) << at;
            ASSERT_EQ(0, memory[c.bytes - 1]);
            memset(memory, 0xA5, c.bytes);
            EXPECT_EQ(0xA5, memory[c.bytes - 1]);
            layer::FreePixelMemory(memory, c.bytes);
        }
    }
}

TEST(PixelMemory, SizePastTheAddressSpaceIsRefused) {
    EXPECT_EQ(nullptr, layer::AllocatePixelMemory(SIZE_MAX - 4096));
    layer::FreePixelMemory(nullptr, SIZE_MAX - 4096);  // a null is given back as nothing
}

}  // namespace

// A tile's page said to hold only zeros must hold only zeros, whatever the
// pages given back before it held: black tiles are not cleared again.
TEST(TilePages, APageSaidZeroedHoldsOnlyZeros) {
    constexpr size_t kPixels = layer::kTileBytes / sizeof(uint32_t);
    struct Case {
        const char* name;
        uint32_t fill;  // what the page holds when it is given back
        bool saidZero;  // given back as holding only zeros
    };
    const Case kCases[] = {
        // Drawn on and given back as it is: its pixels are not zeros.
        {"dirty page", 0x00FF0000u, false},
        // A tile all black again: the pool may hand it out uncleared.
        {"black page", 0u, true},
        // Black but not said so: the pool must not take it for zeros.
        {"black, not said", 0u, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t*> pages;
        for (int i = 0; i < 8; ++i) {
            bool zeroed = false;
            uint32_t* page = layer::AllocateTile(false, &zeroed);
            ASSERT_NE(nullptr, page);
            std::fill_n(page, kPixels, c.fill);
            pages.push_back(page);
        }
        for (uint32_t* page : pages) layer::FreeTile(page, c.saidZero);
        for (int i = 0; i < 8; ++i) {
            bool zeroed = false;
            uint32_t* page = layer::AllocateTile(true, &zeroed);
            ASSERT_NE(nullptr, page);
            if (zeroed)
                for (size_t k = 0; k < kPixels; ++k) ASSERT_EQ(0u, page[k]) << "pixel " << k;
            pages[i] = page;
        }
        // Dirty again, so that no later row finds these pages zeroed by luck.
        for (uint32_t* page : pages) {
            std::fill_n(page, kPixels, 0x00123456u);
            layer::FreeTile(page, false);
        }
    }
}
