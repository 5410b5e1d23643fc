// GDI objects: the defaults of a new DC, SelectObject and what it returns,
// DeleteObject and DeleteDC, stock objects, the live object count, GetDIBits.
#include "board.h"

#include <string.h>

namespace {

HGDIOBJ Stock(int i) { return GetStockObject(i); }

TEST(Dc, NewMemoryDcHoldsTheDefaults) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(nullptr, dc);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    // The first selection of each kind hands back the DC's default.
    EXPECT_EQ(Stock(BLACK_PEN), SelectObject(dc, pen));
    EXPECT_EQ(Stock(WHITE_BRUSH), SelectObject(dc, Stock(BLACK_BRUSH)));
    EXPECT_EQ(Stock(SYSTEM_FONT), SelectObject(dc, Stock(SYSTEM_FONT)));
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ defaultBitmap = SelectObject(dc, bitmap);
    ASSERT_NE(nullptr, defaultBitmap);
    // The default bitmap is the 1 x 1 monochrome one, the same that an empty
    // CreateCompatibleBitmap returns.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(0, GetDIBits(dc, static_cast<HBITMAP>(defaultBitmap), 0, 0, nullptr, &info,
                           DIB_RGB_COLORS));
    EXPECT_EQ(1, info.bmiHeader.biWidth);
    EXPECT_EQ(1, info.bmiHeader.biHeight);
    EXPECT_EQ(1, info.bmiHeader.biBitCount);
    EXPECT_EQ(defaultBitmap, CreateCompatibleBitmap(dc, 0, 5));
    EXPECT_EQ(defaultBitmap, CreateCompatibleBitmap(dc, 5, 0));

    EXPECT_EQ(bitmap, SelectObject(dc, defaultBitmap));
    EXPECT_EQ(pen, SelectObject(dc, Stock(BLACK_PEN)));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(Dc, NewDcDrawsFromTheOriginWithItsWhiteBrushAndBlackPen) {
    Board b = MakeBoard(4, 3);
    Paint(b, GRAY_BRUSH, 0, 0, 4, 3);
    SelectObject(b.dc, b.oldPen);  // back to the default pen
    LineTo(b.dc, 3, 0);
    PatBlt(b.dc, 0, 2, 4, 1, PATCOPY);
    std::vector<std::string> expected = {"...g", "gggg", "oooo"};
    EXPECT_EQ(expected, Picture(b));
    SelectObject(b.dc, b.pen);
    FreeBoard(b);
}

TEST(SelectObject, ReturnsTheObjectItReplaces) {
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN a = CreatePen(PS_SOLID, 0, RGB(1, 2, 3));
    HPEN b = CreatePen(PS_SOLID, 1, RGB(4, 5, 6));
    EXPECT_EQ(Stock(BLACK_PEN), SelectObject(dc, a));
    EXPECT_EQ(a, SelectObject(dc, b));
    EXPECT_EQ(b, SelectObject(dc, b));  // selecting the held pen again
    EXPECT_EQ(b, SelectObject(dc, Stock(NULL_PEN)));
    EXPECT_EQ(Stock(WHITE_BRUSH), SelectObject(dc, Stock(NULL_BRUSH)));
    EXPECT_EQ(Stock(NULL_BRUSH), SelectObject(dc, Stock(WHITE_BRUSH)));
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(SelectObject, InvalidArgumentsGiveNull) {
    HDC dc = CreateCompatibleDC(nullptr);
    HDC other = CreateCompatibleDC(nullptr);
    HPEN gone = CreatePen(PS_SOLID, 1, 0);
    DeleteObject(gone);
    EXPECT_EQ(nullptr, SelectObject(nullptr, Stock(BLACK_PEN)));
    EXPECT_EQ(nullptr, SelectObject(dc, nullptr));
    EXPECT_EQ(nullptr, SelectObject(dc, gone));
    EXPECT_EQ(nullptr, SelectObject(dc, other));  // a DC is not selectable
    EXPECT_EQ(nullptr, SelectObject(dc, reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0xDEAD))));
    // A handle kept after its object went does not name the object that
    // reuses its slot.
    HPEN fresh = CreatePen(PS_SOLID, 1, 0);
    EXPECT_NE(static_cast<HGDIOBJ>(gone), static_cast<HGDIOBJ>(fresh));
    EXPECT_EQ(nullptr, SelectObject(dc, gone));
    EXPECT_FALSE(DeleteObject(gone));
    EXPECT_TRUE(DeleteObject(fresh));
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(SelectObject, ABitmapGoesIntoOneMemoryDcAtATime) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(first, 2, 2);
    HGDIOBJ firstDefault = SelectObject(first, bitmap);
    ASSERT_NE(nullptr, firstDefault);
    EXPECT_EQ(nullptr, SelectObject(second, bitmap));
    // Once the DC holding it is deleted the bitmap is selected nowhere.
    EXPECT_TRUE(DeleteDC(first));
    HGDIOBJ secondDefault = SelectObject(second, bitmap);
    EXPECT_NE(nullptr, secondDefault);
    EXPECT_EQ(bitmap, SelectObject(second, secondDefault));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(second));
    // A window's DC takes no bitmap.
    HDC window = layer::CreateWindowDC(42, 10, 10, nullptr);
    HBITMAP other = CreateCompatibleBitmap(window, 2, 2);
    EXPECT_EQ(nullptr, SelectObject(window, other));
    layer::ReleaseWindowDC(window);
    EXPECT_TRUE(DeleteObject(other));
}

TEST(DeleteObject, ASelectedObjectIsNotDeleted) {
    Board b = MakeBoard(3, 1);
    // The pen is selected: the call fails and the pen keeps drawing.
    EXPECT_FALSE(DeleteObject(b.pen));
    LineTo(b.dc, 2, 0);
    EXPECT_EQ(std::vector<std::string>{"##."}, Picture(b));
    EXPECT_FALSE(DeleteObject(b.bitmap));
    // Deselected, it goes, and its handle names nothing afterwards.
    EXPECT_EQ(b.pen, SelectObject(b.dc, b.oldPen));
    EXPECT_TRUE(DeleteObject(b.pen));
    EXPECT_EQ(nullptr, SelectObject(b.dc, b.pen));
    EXPECT_FALSE(DeleteObject(b.pen));
    SelectObject(b.dc, b.oldBitmap);
    DeleteDC(b.dc);
    EXPECT_TRUE(DeleteObject(b.bitmap));
}

TEST(DeleteObject, APenSelectedIntoTwoDcsGoesOnlyWhenBothLetGo) {
    HDC one = CreateCompatibleDC(nullptr);
    HDC two = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ oldOne = SelectObject(one, pen);
    EXPECT_EQ(Stock(BLACK_PEN), SelectObject(two, pen));
    SelectObject(one, oldOne);
    EXPECT_FALSE(DeleteObject(pen));
    // Deleting the DC lets go of what it held.
    EXPECT_TRUE(DeleteDC(two));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteDC(one));
}

TEST(DeleteObject, StockObjectsStay) {
    const int stock[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH,
                         NULL_BRUSH,  WHITE_PEN,    BLACK_PEN,  NULL_PEN,     SYSTEM_FONT};
    int before = layer::LiveGdiObjectCount();
    for (int i : stock) {
        SCOPED_TRACE(i);
        HGDIOBJ h = Stock(i);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(h, Stock(i));  // fixed handles
        EXPECT_TRUE(DeleteObject(h));
        EXPECT_EQ(h, Stock(i));
    }
    // Still usable after the deletes, and never counted.
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(Stock(BLACK_PEN), SelectObject(dc, Stock(WHITE_PEN)));
    HGDIOBJ empty = CreateCompatibleBitmap(dc, 0, 0);
    EXPECT_TRUE(DeleteObject(empty));
    EXPECT_EQ(empty, CreateCompatibleBitmap(dc, 0, 0));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(before, layer::LiveGdiObjectCount());
}

TEST(DeleteObject, InvalidHandles) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_FALSE(DeleteObject(dc));  // DCs go with DeleteDC
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(nullptr));
    HDC window = layer::CreateWindowDC(42, 10, 10, nullptr);
    EXPECT_FALSE(DeleteDC(window));  // a window's DC goes back with ReleaseDC
    layer::ReleaseWindowDC(window);
}

TEST(GetStockObject, UnknownIndicesGiveNull) {
    EXPECT_EQ(nullptr, Stock(-1));
    EXPECT_EQ(nullptr, Stock(9));
    EXPECT_EQ(nullptr, Stock(100));
}

TEST(CreateObjects, InvalidArguments) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(nullptr, CreateCompatibleBitmap(nullptr, 4, 4));
    EXPECT_EQ(nullptr, CreateCompatibleBitmap(dc, -1, 4));
    EXPECT_EQ(nullptr, CreateCompatibleBitmap(dc, 4, -1));
    EXPECT_EQ(nullptr, CreateCompatibleBitmap(dc, 1 << 20, 1 << 20));  // 4 TiB
    EXPECT_EQ(nullptr, CreatePen(99, 1, 0));
    HDC gone = CreateCompatibleDC(nullptr);
    DeleteDC(gone);
    EXPECT_EQ(nullptr, CreateCompatibleDC(gone));
    EXPECT_TRUE(DeleteDC(dc));
}

// Create, select, draw, put back and delete, as one frame does: afterwards
// the count is where it started, however many frames ran.
TEST(LiveGdiObjectCount, BackToItsStartAfterEachSequence) {
    int start = layer::LiveGdiObjectCount();
    HDC screen = layer::CreateWindowDC(7, 64, 48, nullptr);
    HDC back = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 48);
    SelectObject(back, bitmap);
    layer::ReleaseWindowDC(screen);
    EXPECT_EQ(start + 2, layer::LiveGdiObjectCount());
    for (int frame = 0; frame < 50; ++frame) {
        HPEN pen = CreatePen(PS_SOLID, 1, kRed);
        EXPECT_EQ(start + 3, layer::LiveGdiObjectCount());
        HGDIOBJ oldPen = SelectObject(back, pen);
        HGDIOBJ oldBrush = SelectObject(back, Stock(BLACK_BRUSH));
        PatBlt(back, 0, 0, 64, 48, PATCOPY);
        SelectObject(back, Stock(NULL_BRUSH));
        Ellipse(back, 2, 2, 40, 40);
        MoveToEx(back, 1, 1, nullptr);
        LineTo(back, 30, 20);
        SelectObject(back, oldBrush);
        SelectObject(back, oldPen);
        EXPECT_EQ(Stock(WHITE_BRUSH), oldBrush);
        EXPECT_EQ(Stock(BLACK_PEN), oldPen);
        EXPECT_TRUE(DeleteObject(pen));
        EXPECT_EQ(start + 2, layer::LiveGdiObjectCount());
    }
    // A failed delete changes nothing; the DC first, then its bitmap.
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(start + 2, layer::LiveGdiObjectCount());
    EXPECT_TRUE(DeleteDC(back));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(start, layer::LiveGdiObjectCount());
}

TEST(CreateCompatibleBitmap, StartsBlack) {
    Board b = MakeBoard(5, 3);
    EXPECT_EQ(std::vector<std::string>(3, "....."), Picture(b));
    FreeBoard(b);
}

// A 2 x 2 bitmap: red at the top left, light grey at the bottom right.
TEST(GetDIBits, Reads32BitRowsInEitherOrder) {
    Board b = MakeBoard(2, 2);
    LineTo(b.dc, 1, 0);
    Paint(b, LTGRAY_BRUSH, 1, 1, 1, 1);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = -2;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    unsigned char bits[16];
    memset(bits, 0xAA, sizeof bits);
    EXPECT_EQ(2, GetDIBits(b.dc, b.bitmap, 0, 2, bits, &info, DIB_RGB_COLORS));
    // Blue, green, red, zero for each pixel.
    const unsigned char topDown[16] = {0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 192, 192, 0};
    EXPECT_EQ(0, memcmp(topDown, bits, sizeof bits));

    info.bmiHeader.biHeight = 2;  // bottom-up: the bottom row comes first
    EXPECT_EQ(2, GetDIBits(b.dc, b.bitmap, 0, 2, bits, &info, DIB_RGB_COLORS));
    const unsigned char bottomUp[16] = {0, 0, 0, 0, 192, 192, 192, 0, 0, 0, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(bottomUp, bits, sizeof bits));

    // Scan line 1 of a bottom-up DIB is the top row.
    memset(bits, 0xAA, sizeof bits);
    EXPECT_EQ(1, GetDIBits(b.dc, b.bitmap, 1, 1, bits, &info, DIB_RGB_COLORS));
    EXPECT_EQ(0, memcmp(topDown, bits, 8));
    EXPECT_EQ(0xAA, bits[8]);

    // Without a buffer the call describes the bitmap.
    BITMAPINFO query = {};
    query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(0, GetDIBits(b.dc, b.bitmap, 0, 0, nullptr, &query, DIB_RGB_COLORS));
    EXPECT_EQ(2, query.bmiHeader.biWidth);
    EXPECT_EQ(2, query.bmiHeader.biHeight);
    EXPECT_EQ(32, query.bmiHeader.biBitCount);
    EXPECT_EQ(16u, query.bmiHeader.biSizeImage);

    // Other layouts and bad handles are refused.
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(0, GetDIBits(b.dc, b.bitmap, 0, 2, bits, &info, DIB_RGB_COLORS));
    info.bmiHeader.biBitCount = 32;
    EXPECT_EQ(0, GetDIBits(b.dc, nullptr, 0, 2, bits, &info, DIB_RGB_COLORS));
    EXPECT_EQ(0, GetDIBits(nullptr, b.bitmap, 0, 2, bits, &info, DIB_RGB_COLORS));
    FreeBoard(b);
}

}  // namespace
