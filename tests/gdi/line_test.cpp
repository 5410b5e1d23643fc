// MoveToEx / LineTo: which pixels a cosmetic one-pixel line lights.
//
// The truth is the platform's: the files of tests/gdi/line_truth/ hold the
// pixels Windows GDI paints (recorded under Wine by
// tests/windows/line_truth.py, which scripts/test-windows runs to check them
// again). The rule they follow is the diamond rule: one pixel per column (per
// row for steep lines), the one nearest the true line; an exact half goes to
// the upper pixel of a column and the left pixel of a row; the start pixel is
// painted, the end pixel is not. The pictures of the table below show it case
// by case, at sizes a reader can check by eye, and reach the ends of the int
// range, which the platform's 27-bit device space cannot.
#include "board.h"
#include "truth.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

struct LineCase {
    const char* what;
    int x0, y0, x1, y1;
    std::vector<std::string> picture;  // 8 x 6 board
};

// clang-format off
const LineCase kLines[] = {
    // Both axes, both directions: the end pixel is missing at either end.
    {"horizontal, rightward", 1, 2, 6, 2,
     {"........", "........", ".#####..", "........", "........", "........"}},
    {"horizontal, leftward", 6, 2, 1, 2,
     {"........", "........", "..#####.", "........", "........", "........"}},
    {"vertical, downward", 3, 0, 3, 5,
     {"...#....", "...#....", "...#....", "...#....", "...#....", "........"}},
    {"vertical, upward", 3, 5, 3, 0,
     {"........", "...#....", "...#....", "...#....", "...#....", "...#...."}},
    // Shallow octants, slope 1/2: the columns at x = 2 and 4 sit exactly
    // halfway between two rows and take the upper one.
    {"shallow, right and down", 1, 2, 5, 4,
     {"........", "........", ".##.....", "...##...", "........", "........"}},
    {"shallow, left and up (the reverse)", 5, 4, 1, 2,
     {"........", "........", "..#.....", "...##...", ".....#..", "........"}},
    {"shallow, right and up", 1, 4, 5, 2,
     {"........", "........", "....#...", "..##....", ".#......", "........"}},
    {"shallow, left and down (the reverse)", 5, 2, 1, 4,
     {"........", "........", "....##..", "..##....", "........", "........"}},
    // Steep octants, slope 2: the rows at y = 2 and 4 sit halfway between two
    // columns and take the left one.
    {"steep, down and right", 2, 1, 4, 5,
     {"........", "..#.....", "..#.....", "...#....", "...#....", "........"}},
    {"steep, up and left (the reverse)", 4, 5, 2, 1,
     {"........", "........", "..#.....", "...#....", "...#....", "....#..."}},
    {"steep, down and left", 4, 1, 2, 5,
     {"........", "....#...", "...#....", "...#....", "..#.....", "........"}},
    {"steep, up and right (the reverse)", 2, 5, 4, 1,
     {"........", "........", "...#....", "...#....", "..#.....", "..#....."}},
    // Diagonals: one pixel per column and row, no ties.
    {"diagonal", 1, 1, 5, 5,
     {"........", ".#......", "..#.....", "...#....", "....#...", "........"}},
    {"anti-diagonal", 5, 1, 1, 5,
     {"........", ".....#..", "....#...", "...#....", "..#.....", "........"}},
    // Slope 2/7, no ties: rows change where i * 2 / 7 rounds up (i = 2, 6).
    {"shallow, slope 2/7", 0, 1, 7, 3,
     {"........", "##......", "..####..", "......#.", "........", "........"}},
    // Slope 5/2, no ties: columns change at i = 2 and 4.
    {"steep, slope 5/2", 1, 0, 3, 5,
     {".#......", ".#......", "..#.....", "..#.....", "...#....", "........"}},
    {"one step: only the start pixel", 3, 3, 4, 3,
     {"........", "........", "........", "...#....", "........", "........"}},
    {"zero length: nothing", 3, 3, 3, 3,
     {"........", "........", "........", "........", "........", "........"}},
    // Clipping at each edge.
    {"from a billion pixels left", -1000000000, 2, 5, 2,
     {"........", "........", "#####...", "........", "........", "........"}},
    {"from two billion pixels right", 2000000000, 3, 2, 3,
     {"........", "........", "........", "...#####", "........", "........"}},
    {"through the board, both ends outside", -3, -1, 9, 3,
     {"##......", "..###...", ".....###", "........", "........", "........"}},
    {"from above the top edge", 2, -10, 2, 3,
     {"..#.....", "..#.....", "..#.....", "........", "........", "........"}},
    {"past the bottom edge", 5, 3, 5, 100,
     {"........", "........", "........", ".....#..", ".....#..", ".....#.."}},
    {"wholly outside", -5, -5, -1, 10,
     {"........", "........", "........", "........", "........", "........"}},
    // The int range end to end: exact, with no overflow. From INT_MIN to
    // INT_MAX in x while y rises by one, the step comes where
    // i / (2^32 - 1) first exceeds one half: i = 2^31, which is x = 0.
    {"INT_MIN to INT_MAX, one row of rise", INT_MIN, 0, INT_MAX, 1,
     {"........", "########", "........", "........", "........", "........"}},
    {"INT_MIN,INT_MIN to INT_MAX,INT_MAX", INT_MIN, INT_MIN, INT_MAX, INT_MAX,
     {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."}},
    {"INT_MAX,INT_MAX to INT_MIN,INT_MIN", INT_MAX, INT_MAX, INT_MIN, INT_MIN,
     {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."}},
};
// clang-format on

TEST(LineTo, PixelTables) {
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.what);
        Board b = MakeBoard(8, 6);
        EXPECT_TRUE(MoveToEx(b.dc, c.x0, c.y0, nullptr));
        EXPECT_TRUE(LineTo(b.dc, c.x1, c.y1));
        EXPECT_EQ(c.picture, Picture(b));
        FreeBoard(b);
    }
}

// Every line of a truth file, drawn on a board that covers the file's window,
// against the pixels the platform painted there.
void ExpectLineTruth(const std::string& name) {
    int window[4];
    std::vector<TruthCase> cases;
    ASSERT_TRUE(ReadTruth("line_truth/" + name, window, &cases)) << name;
    int w = window[2] - window[0], h = window[3] - window[1];
    Board b = MakeBoard(w, h);
    int wrongLines = 0;
    for (const TruthCase& c : cases) {
        PatBlt(b.dc, 0, 0, w, h, BLACKNESS);
        MoveToEx(b.dc, c.box[0] - window[0], c.box[1] - window[1], nullptr);
        LineTo(b.dc, c.box[2] - window[0], c.box[3] - window[1]);
        std::vector<std::string> expected(h, std::string(w, '.'));
        for (auto& p : c.pixels) expected[p.second - window[1]][p.first - window[0]] = '#';
        std::vector<std::string> got = Picture(b);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) wrong += expected[y][x] != got[y][x];
        if (wrong > 0 && wrongLines++ < 5)
            ADD_FAILURE() << name << ": " << c.box[0] << "," << c.box[1] << " - " << c.box[2] << ","
                          << c.box[3] << ": " << wrong << " pixels differ";
    }
    FreeBoard(b);
    EXPECT_EQ(0, wrongLines) << name << ": lines that differ from the platform's";
}

TEST(LineTo, EveryLineOfTheSweepMatchesThePlatform) { ExpectLineTruth("sweep.txt"); }

TEST(LineTo, LongAndClippedLinesMatchThePlatform) { ExpectLineTruth("assorted.txt"); }

using PixelSet = std::set<std::pair<int, int>>;

PixelSet Lit(const Board& b) {
    PixelSet lit;
    std::vector<std::string> rows = Picture(b);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (rows[y][x] == '#') lit.insert({x, y});
    return lit;
}

PixelSet DrawOn(int w, int h, int x0, int y0, int x1, int y1) {
    Board b = MakeBoard(w, h);
    MoveToEx(b.dc, x0, y0, nullptr);
    LineTo(b.dc, x1, y1);
    PixelSet lit = Lit(b);
    FreeBoard(b);
    return lit;
}

// The tie rule depends on the screen, not on the direction, so a line and its
// reverse differ only in which end is painted.
TEST(LineTo, ReverseLightsTheSamePixelsButTheEnds) {
    uint32_t seed = 7;
    for (int n = 0; n < 300; ++n) {
        int x0 = NextInt(&seed, 0, 23), y0 = NextInt(&seed, 0, 23);
        int x1 = NextInt(&seed, 0, 23), y1 = NextInt(&seed, 0, 23);
        if (x0 == x1 && y0 == y1) continue;
        SCOPED_TRACE(testing::Message() << x0 << "," << y0 << " - " << x1 << "," << y1);
        PixelSet forward = DrawOn(24, 24, x0, y0, x1, y1);
        PixelSet backward = DrawOn(24, 24, x1, y1, x0, y0);
        EXPECT_EQ(1u, forward.count({x0, y0}));
        EXPECT_EQ(0u, forward.count({x1, y1}));
        forward.insert({x1, y1});
        backward.insert({x0, y0});
        EXPECT_EQ(forward, backward);
        // One pixel per step of the major axis.
        int major = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        EXPECT_EQ(static_cast<size_t>(major + 1), forward.size());
    }
}

// Clipping never moves a pixel: a small bitmap shows exactly the window of
// the same line drawn on a large one.
TEST(LineTo, ClippedLineIsAWindowOfTheWholeLine) {
    const int ox = 13, oy = 9, w = 10, h = 7;
    uint32_t seed = 99;
    for (int n = 0; n < 200; ++n) {
        int x0 = NextInt(&seed, -20, 60), y0 = NextInt(&seed, -20, 60);
        int x1 = NextInt(&seed, -20, 60), y1 = NextInt(&seed, -20, 60);
        SCOPED_TRACE(testing::Message() << x0 << "," << y0 << " - " << x1 << "," << y1);
        PixelSet whole = DrawOn(64, 64, x0 + 20, y0 + 20, x1 + 20, y1 + 20);
        PixelSet window;
        for (auto p : whole) {
            int x = p.first - 20 - ox, y = p.second - 20 - oy;
            if (x >= 0 && x < w && y >= 0 && y < h) window.insert({x, y});
        }
        EXPECT_EQ(window, DrawOn(w, h, x0 - ox, y0 - oy, x1 - ox, y1 - oy));
    }
}

TEST(LineTo, MovesTheCurrentPositionAndJoinsSegments) {
    Board b = MakeBoard(6, 4);
    POINT previous = {-1, -1};
    // A new DC starts at the origin.
    EXPECT_TRUE(MoveToEx(b.dc, 1, 1, &previous));
    EXPECT_EQ(0, previous.x);
    EXPECT_EQ(0, previous.y);
    // The second segment starts where the first ended, so the shared corner,
    // missing from the first, is painted by the second.
    EXPECT_TRUE(LineTo(b.dc, 4, 1));
    EXPECT_TRUE(LineTo(b.dc, 4, 3));
    EXPECT_TRUE(MoveToEx(b.dc, 0, 0, &previous));
    EXPECT_EQ(4, previous.x);
    EXPECT_EQ(3, previous.y);
    std::vector<std::string> expected = {"......", ".####.", "....#.", "......"};
    EXPECT_EQ(expected, Picture(b));
    FreeBoard(b);
}

TEST(LineTo, NullPenDrawsNothingButStillMoves) {
    Board b = MakeBoard(6, 4);
    HGDIOBJ red = SelectObject(b.dc, GetStockObject(NULL_PEN));
    EXPECT_TRUE(LineTo(b.dc, 5, 0));
    POINT at = {};
    MoveToEx(b.dc, 0, 0, &at);
    EXPECT_EQ(5, at.x);
    SelectObject(b.dc, red);
    std::vector<std::string> blank(4, "......");
    EXPECT_EQ(blank, Picture(b));
    FreeBoard(b);
}

TEST(LineTo, InvalidDcFails) {
    EXPECT_FALSE(LineTo(nullptr, 1, 1));
    EXPECT_FALSE(MoveToEx(nullptr, 1, 1, nullptr));
    EXPECT_FALSE(LineTo(reinterpret_cast<HDC>(static_cast<uintptr_t>(0x12345678)), 1, 1));
}

}  // namespace
