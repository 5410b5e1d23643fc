// A small bitmap selected into a memory DC, and its pixels as rows of
// characters, so that raster tests can state whole pictures:
//   '.' black   '#' red (the test pen)   'o' white (the default brush)
//   'l' light grey   'g' grey   'd' dark grey   '?' anything else
#pragma once

#include "gdi_services.h"
#include "win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

constexpr COLORREF kRed = RGB(255, 0, 0);

struct Board {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ oldBitmap;
    HPEN pen;
    HGDIOBJ oldPen;
    int width;
    int height;
};

// A width x height board, black, with a red one-pixel pen and the DC's
// default (white) brush selected.
inline Board MakeBoard(int width, int height) {
    Board b = {};
    b.width = width;
    b.height = height;
    b.dc = CreateCompatibleDC(nullptr);
    b.bitmap = CreateCompatibleBitmap(b.dc, width, height);
    b.oldBitmap = SelectObject(b.dc, b.bitmap);
    b.pen = CreatePen(PS_SOLID, 1, kRed);
    b.oldPen = SelectObject(b.dc, b.pen);
    return b;
}

inline void FreeBoard(const Board& b) {
    SelectObject(b.dc, b.oldPen);
    SelectObject(b.dc, b.oldBitmap);
    DeleteObject(b.pen);
    DeleteDC(b.dc);
    DeleteObject(b.bitmap);
}

inline uint32_t PixelAt(const std::vector<unsigned char>& bits, int width, int x, int y) {
    size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return static_cast<uint32_t>(bits[i + 2]) << 16 | static_cast<uint32_t>(bits[i + 1]) << 8 |
           bits[i];
}

// The board's pixels, top row first, as 0x00RRGGBB.
inline std::vector<uint32_t> Pixels(const Board& b) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = b.width;
    info.bmiHeader.biHeight = -b.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bits(static_cast<size_t>(b.width) * b.height * 4);
    EXPECT_EQ(b.height, GetDIBits(b.dc, b.bitmap, 0, b.height, bits.data(), &info, DIB_RGB_COLORS));
    std::vector<uint32_t> out;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) out.push_back(PixelAt(bits, b.width, x, y));
    return out;
}

inline char Symbol(uint32_t p) {
    switch (p) {
        case 0x000000: return '.';
        case 0xFF0000: return '#';
        case 0xFFFFFF: return 'o';
        case 0xC0C0C0: return 'l';
        case 0x808080: return 'g';
        case 0x404040: return 'd';
        default: return '?';
    }
}

inline std::vector<std::string> Picture(const Board& b) {
    std::vector<uint32_t> px = Pixels(b);
    std::vector<std::string> rows;
    for (int y = 0; y < b.height; ++y) {
        std::string row;
        for (int x = 0; x < b.width; ++x) row += Symbol(px[static_cast<size_t>(y) * b.width + x]);
        rows.push_back(row);
    }
    return rows;
}

// Fills the board with a stock brush, keeping the selected one.
inline void Paint(const Board& b, int stockBrush, int x, int y, int w, int h) {
    HGDIOBJ old = SelectObject(b.dc, GetStockObject(stockBrush));
    PatBlt(b.dc, x, y, w, h, PATCOPY);
    SelectObject(b.dc, old);
}

// A deterministic sequence for the clipping cross-checks.
inline int NextInt(uint32_t* state, int lo, int hi) {
    *state = *state * 1664525u + 1013904223u;
    return lo + static_cast<int>((*state >> 8) % static_cast<uint32_t>(hi - lo + 1));
}
