// raster-probe: the platform's pixels for single primitives, as ground truth
// for the layer's raster rules.
//
//   raster-probe ellipse L T R B      Ellipse with a 1-pixel pen, hollow brush
//   raster-probe line X1 Y1 X2 Y2     MoveToEx, LineTo with a 1-pixel pen
//
// Draws into a 32-bit memory DC whose origin is moved so that coordinates from
// -64 up are visible, and prints one line per painted pixel: "X Y".
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static const int kSide = 512;
static const int kOffset = 64;  // DC coordinate -64 is bitmap column 0

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: raster-probe ellipse|line A B C D\n");
        return 2;
    }
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = atoi(argv[2 + i]);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kSide;
    info.bmiHeader.biHeight = -kSide;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !bitmap) return 1;
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    SetViewportOrgEx(dc, kOffset, kOffset, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (argv[1][0] == 'e') {
        Ellipse(dc, v[0], v[1], v[2], v[3]);
    } else {
        MoveToEx(dc, v[0], v[1], nullptr);
        LineTo(dc, v[2], v[3]);
    }
    GdiFlush();
    const DWORD* pixels = static_cast<const DWORD*>(bits);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (pixels[y * kSide + x] & 0xFFFFFF) printf("%d %d\n", x - kOffset, y - kOffset);
        }
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBitmap);
    DeleteObject(pen);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return 0;
}
