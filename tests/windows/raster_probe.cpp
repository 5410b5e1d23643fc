// raster-probe: the platform's pixels for single primitives, as ground truth
// for the layer's raster rules.
//
//   raster-probe ellipse L T R B      Ellipse with a 1-pixel pen, hollow brush
//   raster-probe line X1 Y1 X2 Y2     MoveToEx, LineTo with a 1-pixel pen
//   raster-probe batch                one "ellipse ..." or "line ..." per line
//                                     of standard input, each on a fresh bitmap
//
// Draws into a 32-bit memory DC whose origin is moved so that coordinates from
// -64 up to 447 are visible, and prints one line per painted pixel: "X Y". A
// batch puts "# A B C D" before each primitive's pixels, as the truth files of
// tests/gdi/ hold them.
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static const int kSide = 512;
static const int kOffset = 64;  // DC coordinate -64 is bitmap column 0

// Draws one primitive on a cleared bitmap and prints its pixels.
static bool Probe(char kind, const int v[4]) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kSide;
    info.bmiHeader.biHeight = -kSide;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !bitmap) return false;
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    SetViewportOrgEx(dc, kOffset, kOffset, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (kind == 'e') {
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
    return true;
}

static int Batch() {
    char kind[16];
    int v[4];
    while (scanf("%15s %d %d %d %d", kind, &v[0], &v[1], &v[2], &v[3]) == 5) {
        printf("# %d %d %d %d\n", v[0], v[1], v[2], v[3]);
        if (!Probe(kind[0], v)) return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && argv[1][0] == 'b') return Batch();
    if (argc != 6) {
        fprintf(stderr, "usage: raster-probe ellipse|line A B C D, or raster-probe batch\n");
        return 2;
    }
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = atoi(argv[2 + i]);
    return Probe(argv[1][0], v) ? 0 : 1;
}
