// PatBlt and BitBlt into memory DCs: fills and copies clipped to the bitmap.
#include "board.h"

#include <limits.h>

namespace {

// One PatBlt call and the board it must leave. MakeBoard starts all black, so in `picture` an 'o'
// is a pixel the fill wrote and a '.' one it left alone.
struct FillCase {
    const char* what;
    int x, y, w, h;
    std::vector<std::string> picture;  // 6 x 5 board, white default brush
};

// clang-format off
const FillCase kFills[] = {
    {"inside", 1, 1, 3, 2, {"......", ".ooo..", ".ooo..", "......", "......"}},
    {"negative extents reach left and up", 4, 3, -3, -2,
     {"......", ".ooo..", ".ooo..", "......", "......"}},
    {"cut by the top and left edges", -2, -2, 4, 4,
     {"oo....", "oo....", "......", "......", "......"}},
    {"cut by the bottom and right edges", 4, 3, 10, 10,
     {"......", "......", "......", "....oo", "....oo"}},
    {"covering the whole board and more", -10, -10, INT_MAX, INT_MAX,
     {"oooooo", "oooooo", "oooooo", "oooooo", "oooooo"}},
    {"ending left of the board", INT_MIN, 0, INT_MAX, 5,
     {"......", "......", "......", "......", "......"}},
    {"starting at INT_MAX", INT_MAX, INT_MAX, INT_MAX, INT_MAX,
     {"......", "......", "......", "......", "......"}},
    {"empty", 2, 2, 0, 3, {"......", "......", "......", "......", "......"}},
};
// clang-format on

TEST(PatBlt, PatcopyFillsWithTheBrushClippedToTheBitmap) {
    // Each case gets a fresh board, so no fill shows in the next picture. With x = 4 and w = -3
    // the fill covers columns 1 to 3, and column 4 itself stays black. INT_MIN + INT_MAX is -1, so
    // that fill ends before column 0, while INT_MAX + INT_MAX does not fit an int. PatBlt must
    // return true even where nothing is left to fill.
    for (const FillCase& c : kFills) {
        SCOPED_TRACE(c.what);
        Board b = MakeBoard(6, 5);
        EXPECT_TRUE(PatBlt(b.dc, c.x, c.y, c.w, c.h, PATCOPY));
        EXPECT_EQ(c.picture, Picture(b));
        FreeBoard(b);
    }
}

TEST(PatBlt, NullBrushBlacknessWhitenessAndUnknownOperations) {
    Board b = MakeBoard(4, 2);
    // The default brush is kept to be selected again before FreeBoard, which puts back only the
    // pen and the bitmap.
    HGDIOBJ brush = SelectObject(b.dc, GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(PatBlt(b.dc, 0, 0, 4, 2, PATCOPY));
    EXPECT_EQ(std::vector<std::string>(2, "...."), Picture(b));
    // BLACKNESS and WHITENESS ignore the brush.
    EXPECT_TRUE(PatBlt(b.dc, 0, 0, 4, 2, WHITENESS));
    // Drawn over the white just laid down, since black on the fresh black board would not show:
    // columns 1 and 2 of the top row turn dark.
    EXPECT_TRUE(PatBlt(b.dc, 1, 0, 2, 1, BLACKNESS));
    std::vector<std::string> expected = {"o..o", "oooo"};
    EXPECT_EQ(expected, Picture(b));
    // DSTINVERT is outside the subset: refused, nothing drawn.
    EXPECT_FALSE(PatBlt(b.dc, 0, 0, 4, 2, 0x00550009));
    EXPECT_EQ(expected, Picture(b));
    SelectObject(b.dc, brush);
    EXPECT_FALSE(PatBlt(nullptr, 0, 0, 1, 1, PATCOPY));
    FreeBoard(b);
}

// A 3 x 2 source:  d l l
//                  l l g
Board MakeSource() {
    Board s = MakeBoard(3, 2);
    // The whole-board fill has to come first, or it would cover the two odd corners. Those differ,
    // so a shifted or mirrored copy gives another picture. The caller frees the board.
    Paint(s, LTGRAY_BRUSH, 0, 0, 3, 2);
    Paint(s, DKGRAY_BRUSH, 0, 0, 1, 1);
    Paint(s, GRAY_BRUSH, 2, 1, 1, 1);
    return s;
}

// The pixel at (sx, sy) of the source lands on (x, y) of the destination, and clipping on either
// side must not shift that pairing.
struct CopyCase {
    const char* what;
    int x, y, cx, cy, sx, sy;
    std::vector<std::string> picture;  // 6 x 4 board
};

// clang-format off
const CopyCase kCopies[] = {
    {"inside", 1, 1, 3, 2, 0, 0, {"......", ".dll..", ".llg..", "......"}},
    {"cut by the destination's top and left edges", -1, -1, 3, 2, 0, 0,
     {"lg....", "......", "......", "......"}},
    {"cut by the destination's bottom and right edges", 4, 3, 3, 2, 0, 0,
     {"......", "......", "......", "....dl"}},
    // Pixels whose source lies outside the source bitmap keep their value.
    {"source rectangle larger than the source", 0, 0, 6, 4, -1, 0,
     {".dll..", ".llg..", "......", "......"}},
    {"source offset inside the source", 2, 2, 2, 1, 1, 1, {"......", "......", "..lg..", "......"}},
    {"far outside the destination", INT_MAX - 1, 0, INT_MAX, INT_MAX, 0, 0,
     {"......", "......", "......", "......"}},
    {"extent overflowing the int range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0,
     {"......", "......", "......", "......"}},
    {"empty", 1, 1, 0, 2, 0, 0, {"......", "......", "......", "......"}},
};
// clang-format on

TEST(BitBlt, SrccopyCopiesClippedToBothBitmaps) {
    Board src = MakeSource();
    // The source is only read, so one serves all cases. With x = y = -1, destination (0, 0) takes
    // source (1, 1), hence "lg" in the top row. With sx = -1, column 0 has no source pixel and
    // stays black, and column 1 takes source column 0.
    for (const CopyCase& c : kCopies) {
        SCOPED_TRACE(c.what);
        Board b = MakeBoard(6, 4);
        EXPECT_TRUE(BitBlt(b.dc, c.x, c.y, c.cx, c.cy, src.dc, c.sx, c.sy, SRCCOPY));
        EXPECT_EQ(c.picture, Picture(b));
        FreeBoard(b);
    }
    FreeBoard(src);
}

// Within one bitmap the copy behaves as if the source were read first.
TEST(BitBlt, OverlappingCopyWithinOneBitmap) {
    Board b = MakeBoard(3, 4);
    Paint(b, DKGRAY_BRUSH, 0, 0, 3, 1);
    Paint(b, GRAY_BRUSH, 0, 1, 3, 1);
    Paint(b, LTGRAY_BRUSH, 0, 2, 3, 1);
    // Rows 0 to 2 move down one. Copying row by row from the top would spread the dark grey into
    // every row.
    EXPECT_TRUE(BitBlt(b.dc, 0, 1, 3, 3, b.dc, 0, 0, SRCCOPY));
    std::vector<std::string> down = {"ddd", "ddd", "ggg", "lll"};
    EXPECT_EQ(down, Picture(b));
    // Now upwards, where working from the bottom row would spread the light grey instead.
    EXPECT_TRUE(BitBlt(b.dc, 0, 0, 3, 3, b.dc, 0, 1, SRCCOPY));
    std::vector<std::string> up = {"ddd", "ggg", "lll", "lll"};
    EXPECT_EQ(up, Picture(b));
    // A black left column makes the rows differ along x, so a pixel-by-pixel copy from the left
    // would show as all black.
    Paint(b, BLACK_BRUSH, 0, 0, 1, 4);
    EXPECT_TRUE(BitBlt(b.dc, 1, 0, 2, 4, b.dc, 0, 0, SRCCOPY));
    std::vector<std::string> right = {"..d", "..g", "..l", "..l"};
    EXPECT_EQ(right, Picture(b));
    FreeBoard(b);
}

TEST(BitBlt, FailsWithoutAValidSource) {
    Board b = MakeBoard(2, 2);
    EXPECT_FALSE(BitBlt(b.dc, 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 2, 2, b.dc, 0, 0, SRCCOPY));
    // The operations with no source need none.
    EXPECT_TRUE(BitBlt(b.dc, 0, 0, 1, 2, nullptr, 0, 0, WHITENESS));
    // Column 0 is the WHITENESS fill, and column 1 is still black from MakeBoard.
    std::vector<std::string> expected = {"o.", "o."};
    EXPECT_EQ(expected, Picture(b));
    FreeBoard(b);
}

}  // namespace
