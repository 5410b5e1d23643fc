// Ellipse: the box (right and bottom exclusive), the outline in the pen, the
// inside in the brush, normalised and clipped boxes.
//
// The expected pictures follow from the rule in the rasteriser: in doubled
// coordinates about the box's centre the ideal curve is
// X^2/A^2 + Y^2/B^2 = 1 with A = width - 1, B = height - 1; a pixel is
// outline when the four corners of its diamond (X +- 1, Y), (X, Y +- 1) are
// neither all inside nor all outside (a corner on the curve is inside), and
// brush when all four are inside.
#include "board.h"

#include <limits.h>

#include <set>
#include <utility>

namespace {

struct EllipseCase {
    const char* what;
    int left, top, right, bottom;
    std::vector<std::string> picture;
};

// Each box starts at (1, 1) on a board one pixel larger on every side, so a
// pixel painted outside the box shows in the border.
const EllipseCase kBoxes[] = {
    {"1 x 1: one pixel", 1, 1, 2, 2, {"...", ".#.", "..."}},
    {"2 x 2: all four pixels are outline", 1, 1, 3, 3, {"....", ".##.", ".##.", "...."}},
    // The corners' diamonds lie wholly outside the curve through the edge
    // centres; the centre's diamond lies wholly inside it.
    {"3 x 3: a ring of four around a brush pixel", 1, 1, 4, 4,
     {".....", "..#..", ".#o#.", "..#..", "....."}},
    {"4 x 4", 1, 1, 5, 5, {"......", "..##..", ".#oo#.", ".#oo#.", "..##..", "......"}},
    {"5 x 5", 1, 1, 6, 6,
     {".......", "..###..", ".#ooo#.", ".#ooo#.", ".#ooo#.", "..###..", "......."}},
    {"7 x 7", 1, 1, 8, 8,
     {".........", "...###...", "..#ooo#..", ".#ooooo#.", ".#ooooo#.", ".#ooooo#.",
      "..#ooo#..", "...###...", "........."}},
    {"8 x 8", 1, 1, 9, 9,
     {"..........", "...####...", "..#oooo#..", ".#oooooo#.", ".#oooooo#.", ".#oooooo#.",
      ".#oooooo#.", "..#oooo#..", "...####...", ".........."}},
    {"6 x 4: even by even, wider than high", 1, 1, 7, 5,
     {"........", "..####..", ".#oooo#.", ".#oooo#.", "..####..", "........"}},
    {"5 x 3: odd by odd", 1, 1, 6, 4, {".......", "..###..", ".#ooo#.", "..###..", "......."}},
    {"9 x 5", 1, 1, 10, 6,
     {"...........", "...#####...", "..#ooooo#..", ".#ooooooo#.", "..#ooooo#..",
      "...#####...", "..........."}},
    {"1 x 4: a one-pixel column", 1, 1, 2, 5, {"...", ".#.", ".#.", ".#.", ".#.", "..."}},
    {"4 x 1: a one-pixel row", 1, 1, 5, 2, {"......", ".####.", "......"}},
    {"2 x 5: every pixel touches the curve", 1, 1, 3, 6,
     {"....", ".##.", ".##.", ".##.", ".##.", ".##.", "...."}},
};

Board DrawBox(int w, int h, int left, int top, int right, int bottom) {
    Board b = MakeBoard(w, h);
    EXPECT_TRUE(Ellipse(b.dc, left, top, right, bottom));
    return b;
}

TEST(Ellipse, PixelTables) {
    for (const EllipseCase& c : kBoxes) {
        SCOPED_TRACE(c.what);
        int w = static_cast<int>(c.picture[0].size()), h = static_cast<int>(c.picture.size());
        Board b = DrawBox(w, h, c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(c.picture, Picture(b));
        FreeBoard(b);
    }
}

// The rule by its definition, pixel by pixel: the rasteriser's row spans
// must give the same picture for every box shape.
std::vector<std::string> ByDefinition(int w, int h, int l, int t, int r, int b) {
    std::vector<std::string> rows(h, std::string(w, '.'));
    int64_t a = r - l - 1, bb = b - t - 1;
    auto inside = [&](int64_t u, int64_t v) {
        return u * u * bb * bb + v * v * a * a <= a * a * bb * bb;
    };
    for (int y = t; y < b; ++y) {
        for (int x = l; x < r; ++x) {
            int64_t X = 2 * x - (l + r - 1), Y = 2 * y - (t + b - 1);
            int in = inside(X - 1, Y) + inside(X + 1, Y) + inside(X, Y - 1) + inside(X, Y + 1);
            // A 1 x 1 box has no curve at all, only its one pixel.
            char p = (a == 0 && bb == 0) || (in > 0 && in < 4) ? '#' : in == 4 ? 'o' : '.';
            if (x >= 0 && x < w && y >= 0 && y < h) rows[y][x] = p;
        }
    }
    return rows;
}

TEST(Ellipse, MatchesTheRuleByDefinitionForEveryBoxUpTo24) {
    for (int bw = 1; bw <= 24; ++bw) {
        for (int bh = 1; bh <= 24; ++bh) {
            SCOPED_TRACE(testing::Message() << bw << " x " << bh);
            Board b = DrawBox(bw + 2, bh + 2, 1, 1, 1 + bw, 1 + bh);
            EXPECT_EQ(ByDefinition(bw + 2, bh + 2, 1, 1, 1 + bw, 1 + bh), Picture(b));
            FreeBoard(b);
        }
    }
}

TEST(Ellipse, SwappedCornersGiveTheSameFigure) {
    const std::vector<std::string> expected = {".......", "..###..", ".#ooo#.", ".#ooo#.",
                                               ".#ooo#.", "..###..", "......."};
    const int boxes[][4] = {{6, 6, 1, 1}, {6, 1, 1, 6}, {1, 6, 6, 1}};
    for (auto& box : boxes) {
        Board b = DrawBox(7, 7, box[0], box[1], box[2], box[3]);
        EXPECT_EQ(expected, Picture(b));
        FreeBoard(b);
    }
}

TEST(Ellipse, EmptyBoxDrawsNothing) {
    const int boxes[][4] = {
        {1, 1, 1, 5},  // no width
        {1, 3, 6, 3},  // no height
        {4, 4, 4, 4},  // a point
    };
    for (auto& box : boxes) {
        Board b = DrawBox(7, 7, box[0], box[1], box[2], box[3]);
        EXPECT_EQ(std::vector<std::string>(7, "......."), Picture(b));
        FreeBoard(b);
    }
}

TEST(Ellipse, NullBrushLeavesTheInsideAndNullPenTheOutline) {
    Board b = MakeBoard(7, 7);
    HGDIOBJ brush = SelectObject(b.dc, GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(Ellipse(b.dc, 1, 1, 6, 6));
    std::vector<std::string> outline = {".......", "..###..", ".#...#.", ".#...#.",
                                        ".#...#.", "..###..", "......."};
    EXPECT_EQ(outline, Picture(b));
    SelectObject(b.dc, brush);

    Paint(b, BLACK_BRUSH, 0, 0, 7, 7);
    HGDIOBJ pen = SelectObject(b.dc, GetStockObject(NULL_PEN));
    EXPECT_TRUE(Ellipse(b.dc, 1, 1, 6, 6));
    std::vector<std::string> inside = {".......", ".......", "..ooo..", "..ooo..",
                                       "..ooo..", ".......", "......."};
    EXPECT_EQ(inside, Picture(b));
    SelectObject(b.dc, pen);
    FreeBoard(b);
}

// The 7 x 7 figure of the table, cut by each edge in turn and by two corners.
TEST(Ellipse, ClippedAtEachEdge) {
    struct Clip {
        const char* what;
        int left, top;
        std::vector<std::string> picture;
    } cases[] = {
        {"left edge", -1, 1,
         {"......", ".###..", "#ooo#.", "ooooo#", "ooooo#", "ooooo#", "#ooo#.", ".###..",
          "......"}},
        {"right edge", 0, 1,
         {"......", "..###.", ".#ooo#", "#ooooo", "#ooooo", "#ooooo", ".#ooo#", "..###.",
          "......"}},
        {"top edge", 1, -1,
         {"..#ooo#..", ".#ooooo#.", ".#ooooo#.", ".#ooooo#.", "..#ooo#..", "...###..."}},
        {"bottom edge", 1, 0,
         {"...###...", "..#ooo#..", ".#ooooo#.", ".#ooooo#.", ".#ooooo#.", "..#ooo#.."}},
        {"top-left corner", -3, -3,
         {"ooo#..", "ooo#..", "oo#...", "##....", "......", "......"}},
        {"bottom-right corner", 3, 3,
         {"......", "......", "......", ".....#", "....#o", "...#oo"}},
    };
    for (const Clip& c : cases) {
        SCOPED_TRACE(c.what);
        int w = static_cast<int>(c.picture[0].size()), h = static_cast<int>(c.picture.size());
        Board b = DrawBox(w, h, c.left, c.top, c.left + 7, c.top + 7);
        EXPECT_EQ(c.picture, Picture(b));
        FreeBoard(b);
    }
}

// Clipping never moves a pixel: a small bitmap shows exactly the window of
// the same ellipse drawn on a large one.
TEST(Ellipse, ClippedEllipseIsAWindowOfTheWholeOne) {
    const int ox = 11, oy = 8, w = 9, h = 7;
    uint32_t seed = 5;
    for (int n = 0; n < 150; ++n) {
        int l = NextInt(&seed, -5, 45), t = NextInt(&seed, -5, 45);
        int r = NextInt(&seed, -5, 45), bt = NextInt(&seed, -5, 45);
        SCOPED_TRACE(testing::Message() << l << "," << t << "," << r << "," << bt);
        Board whole = DrawBox(40, 40, l + 5, t + 5, r + 5, bt + 5);
        Board part = DrawBox(w, h, l + 5 - ox, t + 5 - oy, r + 5 - ox, bt + 5 - oy);
        std::vector<std::string> all = Picture(whole), expected;
        for (int y = 0; y < h; ++y) expected.push_back(all[oy + y].substr(ox, w));
        EXPECT_EQ(expected, Picture(part));
        FreeBoard(whole);
        FreeBoard(part);
    }
}

TEST(Ellipse, FarOutsideBoxesNeitherOverflowNorStall) {
    // A board deep inside a circle four billion pixels across: all brush.
    Board inside = DrawBox(8, 8, -2000000000, -2000000000, 2000000000, 2000000000);
    EXPECT_EQ(std::vector<std::string>(8, "oooooooo"), Picture(inside));
    FreeBoard(inside);
    // The left tip of an ellipse two billion pixels long and eight high: the
    // curve runs along the two middle rows for millions of pixels before it
    // reaches the next rows.
    Board tip = DrawBox(8, 8, 0, 0, 2000000000, 8);
    std::vector<std::string> expected = {"........", "........", "........", "########",
                                         "########", "........", "........", "........"};
    EXPECT_EQ(expected, Picture(tip));
    FreeBoard(tip);
    // Wholly outside, at the ends of the int range.
    Board none = DrawBox(8, 8, INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX);
    EXPECT_EQ(std::vector<std::string>(8, "........"), Picture(none));
    FreeBoard(none);
    Board huge = DrawBox(8, 8, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    FreeBoard(huge);
}

TEST(Ellipse, DoesNotMoveTheCurrentPosition) {
    Board b = MakeBoard(8, 8);
    MoveToEx(b.dc, 2, 3, nullptr);
    Ellipse(b.dc, 0, 0, 8, 8);
    POINT at = {};
    MoveToEx(b.dc, 0, 0, &at);
    EXPECT_EQ(2, at.x);
    EXPECT_EQ(3, at.y);
    FreeBoard(b);
}

TEST(Ellipse, InvalidDcFails) { EXPECT_FALSE(Ellipse(nullptr, 0, 0, 4, 4)); }

}  // namespace
