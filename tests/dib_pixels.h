// A bitmap's pixels read back through GetDIBits, for the tests of any area:
// a 32-bit top-down DIB, each pixel as 0x00RRGGBB, top row first.
#pragma once

#include "win32.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

// `dc` is the DC the read goes through; every row must be copied.
inline std::vector<uint32_t> DibPixels(HDC dc, HBITMAP bitmap, int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // negative: top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bytes(pixels.size() * 4);
    EXPECT_EQ(height, GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bytes.data(), &info,
                                DIB_RGB_COLORS));
    // Each DIB pixel is stored blue, green, red, unused.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] =
            (uint32_t{bytes[i * 4 + 2]} << 16) | (uint32_t{bytes[i * 4 + 1]} << 8) | bytes[i * 4];
    return pixels;
}
