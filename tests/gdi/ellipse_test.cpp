// Ellipse: the box (right and bottom exclusive), the outline in the pen, the
// inside in the brush, normalised and clipped boxes.
//
// The outline pictures are the platform's own pixels for a one-pixel pen and
// a hollow brush. They follow the walk in the rasteriser: in doubled
// coordinates about the centre (A = width - 1, B = height - 1) it starts at
// the side pixel (A, B mod 2) and steps up or toward the axis by the sign of
// the residuals B^2 X^2 + A^2 Y^2 - A^2 B^2, ties going diagonal, and ends
// once it reaches the centre column.
#include "board.h"
#include "truth.h"

#include <limits.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct EllipseCase {
    const char* what;
    int width, height;  // the box, drawn at (1, 1) on a board one pixel larger all round
    std::vector<std::string> picture;
};

// clang-format off
const EllipseCase kOutlines[] = {
    {"1x1: the platform paints nothing", 1, 1, {"...", "...", "..."}},
    {"2x2: no inside, all four pixels", 2, 2, {"....", ".##.", ".##.", "...."}},
    {"1x4: one pixel wide, the whole column", 1, 4, {"...", ".#.", ".#.", ".#.", ".#.", "..."}},
    {"4x1: one pixel high, the whole row", 4, 1, {"......", ".####.", "......"}},
    {"2x5: two pixels wide, every pixel", 2, 5,
     {"....", ".##.", ".##.", ".##.", ".##.", ".##.", "...."}},
    // The corners' residuals outweigh the edge centres': a diamond.
    {"3x3: four edge centres", 3, 3, {".....", "..#..", ".#.#.", "..#..", "....."}},
    {"4x4: corners cut", 4, 4, {"......", "..##..", ".#..#.", ".#..#.", "..##..", "......"}},
    {"5x5", 5, 5,
     {".......", "..###..", ".#...#.", ".#...#.", ".#...#.", "..###..", "......."}},
    {"6x6: thin 8-connected ring, ties diagonal", 6, 6,
     {"........", "...##...", "..#..#..", ".#....#.", ".#....#.", "..#..#..", "...##...",
      "........"}},
    {"8x8", 8, 8,
     {"..........", "...####...", "..#....#..", ".#......#.", ".#......#.", ".#......#.",
      ".#......#.", "..#....#..", "...####...", ".........."}},
    {"5x3: odd by odd, wider than high", 5, 3,
     {".......", "..###..", ".#...#.", "..###..", "......."}},
    {"9x5", 9, 5,
     {"...........", "...#####...", "..#.....#..", ".#.......#.", "..#.....#..", "...#####...",
      "..........."}},
    // Row y = 1 holds both the side's last pixel and the top's first: the
    // walk steps sideways where the curve is nearer the inner pixel's row.
    {"7x5: a step sideways at the shoulder", 7, 5,
     {".........", "...###...", ".##...##.", ".#.....#.", ".##...##.", "...###...", "........."}},
    // The walk reaches the centre column one row below the top and stops:
    // the top pixel lies exactly on the curve but is not painted.
    {"3x8: narrow, the top and bottom rows stay empty", 3, 8,
     {".....", ".....", "..#..", ".#.#.", ".#.#.", ".#.#.", ".#.#.", "..#..", ".....",
      "....."}},
    // Even width: from the last column the tie goes diagonal, across the
    // axis, and the walk ends before the top row.
    {"4x7: even width, the top row stays empty", 4, 7,
     {"......", "......", "..##..", ".#..#.", ".#..#.", ".#..#.", "..##..", "......",
      "......"}},
    {"8x11: the shoulder takes a sideways step", 8, 11,
     {"..........", "....##....", "..##..##..", "..#....#..", ".#......#.", ".#......#.",
      ".#......#.", ".#......#.", ".#......#.", "..#....#..", "..##..##..", "....##....",
      ".........."}},
};
// clang-format on

Board DrawBox(int w, int h, int left, int top, int right, int bottom) {
    Board b = MakeBoard(w, h);
    EXPECT_TRUE(Ellipse(b.dc, left, top, right, bottom));
    return b;
}

Board DrawHollow(int w, int h, int left, int top, int right, int bottom) {
    Board b = MakeBoard(w, h);
    HGDIOBJ old = SelectObject(b.dc, GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(Ellipse(b.dc, left, top, right, bottom));
    SelectObject(b.dc, old);
    return b;
}

TEST(Ellipse, OutlinesAreThePlatformsPixels) {
    for (const EllipseCase& c : kOutlines) {
        SCOPED_TRACE(c.what);
        Board b = DrawHollow(c.width + 2, c.height + 2, 1, 1, 1 + c.width, 1 + c.height);
        EXPECT_EQ(c.picture, Picture(b));
        FreeBoard(b);
    }
}

void ExpectTruth(const std::string& name) {
    int window[4];
    std::vector<TruthCase> cases;
    ASSERT_TRUE(ReadTruth("ellipse_truth/" + name, window, &cases)) << name;
    int w = window[2] - window[0], h = window[3] - window[1];
    for (const TruthCase& c : cases) {
        SCOPED_TRACE(testing::Message() << name << ": " << c.box[0] << " " << c.box[1] << " "
                                        << c.box[2] << " " << c.box[3]);
        std::vector<std::string> expected(h, std::string(w, '.'));
        for (auto& p : c.pixels) expected[p.second - window[1]][p.first - window[0]] = '#';
        Board b = DrawHollow(w, h, c.box[0] - window[0], c.box[1] - window[1], c.box[2] - window[0],
                             c.box[3] - window[1]);
        std::vector<std::string> got = Picture(b);
        FreeBoard(b);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (got[y][x] != expected[y][x] && ++wrong <= 4)
                    ADD_FAILURE() << "pixel " << x + window[0] << "," << y + window[1]
                                  << ": platform '" << expected[y][x] << "', layer '" << got[y][x]
                                  << "'";
        EXPECT_EQ(0, wrong);
    }
}

TEST(Ellipse, EveryBoxUpTo12x12MatchesThePlatform) { ExpectTruth("small_boxes.txt"); }

TEST(Ellipse, ThinClippedAndLargeBoxesMatchThePlatform) { ExpectTruth("assorted.txt"); }

TEST(Ellipse, TheDialOfA640x480ScreenMatchesThePlatform) { ExpectTruth("dial_640x480.txt"); }

// The brush fills, on every row the outline crosses, exactly the pixels
// between its left and right runs, and the outline is the hollow figure's.
TEST(Ellipse, BrushFillsBetweenTheOutlineRunsOnly) {
    for (int bw = 1; bw <= 20; ++bw) {
        for (int bh = 1; bh <= 20; ++bh) {
            SCOPED_TRACE(testing::Message() << bw << " x " << bh);
            Board hollow = DrawHollow(bw + 2, bh + 2, 1, 1, 1 + bw, 1 + bh);
            Board filled = DrawBox(bw + 2, bh + 2, 1, 1, 1 + bw, 1 + bh);
            std::vector<std::string> outline = Picture(hollow), got = Picture(filled);
            for (size_t y = 0; y < got.size(); ++y) {
                std::string expected = outline[y];
                size_t first = expected.find('#'), last = expected.rfind('#');
                if (first != std::string::npos) {
                    // Inner edges of the left and right runs.
                    size_t in0 = expected.find('.', first), in1 = expected.rfind('.', last);
                    if (in0 != std::string::npos && in0 < last)
                        for (size_t x = in0; x <= in1; ++x) expected[x] = 'o';
                }
                EXPECT_EQ(expected, got[y]) << "row " << y;
            }
            FreeBoard(hollow);
            FreeBoard(filled);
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
        {4, 4, 5, 5},  // one pixel: the platform paints nothing either
    };
    for (auto& box : boxes) {
        Board b = DrawBox(7, 7, box[0], box[1], box[2], box[3]);
        EXPECT_EQ(std::vector<std::string>(7, "......."), Picture(b));
        FreeBoard(b);
    }
}

TEST(Ellipse, NullBrushLeavesTheInsideAndNullPenTheOutline) {
    Board b = DrawHollow(7, 7, 1, 1, 6, 6);
    std::vector<std::string> outline = {".......", "..###..", ".#...#.", ".#...#.",
                                        ".#...#.", "..###..", "......."};
    EXPECT_EQ(outline, Picture(b));

    Paint(b, BLACK_BRUSH, 0, 0, 7, 7);
    HGDIOBJ pen = SelectObject(b.dc, GetStockObject(NULL_PEN));
    EXPECT_TRUE(Ellipse(b.dc, 1, 1, 6, 6));
    std::vector<std::string> inside = {".......", ".......", "..ooo..", "..ooo..",
                                       "..ooo..", ".......", "......."};
    EXPECT_EQ(inside, Picture(b));
    // A box with no inside has nothing for the brush alone.
    Paint(b, BLACK_BRUSH, 0, 0, 7, 7);
    EXPECT_TRUE(Ellipse(b.dc, 1, 1, 3, 6));
    EXPECT_EQ(std::vector<std::string>(7, "......."), Picture(b));
    SelectObject(b.dc, pen);
    FreeBoard(b);
}

// The 7 x 7 figure, cut by each edge in turn and by two corners.
TEST(Ellipse, ClippedAtEachEdge) {
    struct Clip {
        const char* what;
        int left, top;
        std::vector<std::string> picture;
    } cases[] = {
        {"whole",
         1,
         1,
         {".........", "...###...", "..#ooo#..", ".#ooooo#.", ".#ooooo#.", ".#ooooo#.", "..#ooo#..",
          "...###...", "........."}},
        {"left edge",
         -1,
         1,
         {"......", ".###..", "#ooo#.", "ooooo#", "ooooo#", "ooooo#", "#ooo#.", ".###..",
          "......"}},
        {"right edge",
         0,
         1,
         {"......", "..###.", ".#ooo#", "#ooooo", "#ooooo", "#ooooo", ".#ooo#", "..###.",
          "......"}},
        {"top edge",
         1,
         -1,
         {"..#ooo#..", ".#ooooo#.", ".#ooooo#.", ".#ooooo#.", "..#ooo#..", "...###..."}},
        {"bottom edge",
         1,
         0,
         {"...###...", "..#ooo#..", ".#ooooo#.", ".#ooooo#.", ".#ooooo#.", "..#ooo#.."}},
        {"top-left corner", -3, -3, {"ooo#..", "ooo#..", "oo#...", "##....", "......", "......"}},
        {"bottom-right corner", 3, 3, {"......", "......", "......", ".....#", "....#o", "...#oo"}},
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
    // The same tip at the exact walk's largest box: the same picture.
    Board exactTip = DrawBox(8, 8, 0, 0, 32768, 8);
    EXPECT_EQ(expected, Picture(exactTip));
    FreeBoard(exactTip);
    // Wholly outside, at the ends of the int range.
    Board none = DrawBox(8, 8, INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX);
    EXPECT_EQ(std::vector<std::string>(8, "........"), Picture(none));
    FreeBoard(none);
    Board huge = DrawBox(8, 8, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(std::vector<std::string>(8, "oooooooo"), Picture(huge));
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
