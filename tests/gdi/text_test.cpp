// TextOutA and DrawText932: code page 932 bytes in the system font, black
// glyph pixels on an opaque white box that is the text's extent.
#include "board.h"
#include "gdi/gdi_internal.h"

#include <fontconfig/fontconfig.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

namespace {

// "2005" and the kanji for year, 0x94 0x4E.
const char kYear[] = "2005\x94\x4E";
// Four one-byte digits and one two-byte kanji; the terminating null is not counted, as TextOutA
// takes a byte count.
const int kYearBytes = 6;

// Tally of one board against an expected box. Inside it a pixel is black, white or other; outside
// it only pixels no longer grey are counted, so the board must be painted grey before the drawing
// under test.
struct Census {
    int inBlack = 0, inWhite = 0, inOther = 0, outsideChanged = 0;
};

// Counts the pixels of a grey board inside and outside the box.
Census Count(const Board& b, int left, int top, int right, int bottom) {
    Census c;
    std::vector<std::string> rows = Picture(b);
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            char p = rows[y][x];
            // Right and bottom are exclusive: a box of 3 to 51 takes columns 3 to 50, which is 48
            // pixels.
            bool inside = x >= left && x < right && y >= top && y < bottom;
            if (!inside) {
                c.outsideChanged += p != 'g';
            } else if (p == '.') {
                ++c.inBlack;
            } else if (p == 'o') {
                ++c.inWhite;
            } else {
                // Grey left inside the box lands here too, so a zero inOther also shows that the
                // whole box was painted over.
                ++c.inOther;
            }
        }
    }
    return c;
}

TEST(TextOutA, OpaqueWhiteBoxWithBlackGlyphs) {
    Board b = MakeBoard(64, 32);
    Paint(b, GRAY_BRUSH, 0, 0, 64, 32);
    ASSERT_TRUE(TextOutA(b.dc, 3, 5, kYear, kYearBytes));
    // Four half-width digits and one full-width kanji: 4 * 8 + 16 = 48 wide,
    // one 16-pixel cell high, its top-left corner at (3, 5).
    Census c = Count(b, 3, 5, 3 + 48, 5 + 16);
    EXPECT_EQ(0, c.outsideChanged);
    EXPECT_EQ(0, c.inOther);  // monochrome: text colour or background only
    EXPECT_GT(c.inBlack, 0);
    EXPECT_GT(c.inWhite, c.inBlack);
    // Every character cell has ink of its own.
    std::vector<std::string> rows = Picture(b);
    // Half-open column ranges: four digits of 8 pixels from x = 3 end at 35, and the kanji's 16
    // end at 51. A character drawn blank or on top of its neighbour leaves a range without ink.
    const int cells[][2] = {{3, 11}, {11, 19}, {19, 27}, {27, 35}, {35, 51}};
    for (auto& cell : cells) {
        int ink = 0;
        for (int y = 5; y < 21; ++y)
            for (int x = cell[0]; x < cell[1]; ++x) ink += rows[y][x] == '.';
        EXPECT_GT(ink, 0) << "cell at x = " << cell[0];
    }
    FreeBoard(b);
}

TEST(TextOutA, ASpaceIsABoxWithoutInk) {
    // The 8 x 16 box at (2, 1) leaves a grey margin on all four sides, so a box too large in any
    // direction shows up as a change outside.
    Board b = MakeBoard(12, 18);
    Paint(b, GRAY_BRUSH, 0, 0, 12, 18);
    ASSERT_TRUE(TextOutA(b.dc, 2, 1, " ", 1));
    Census c = Count(b, 2, 1, 10, 17);
    EXPECT_EQ(0, c.outsideChanged);
    EXPECT_EQ(0, c.inBlack);
    EXPECT_EQ(8 * 16, c.inWhite);
    FreeBoard(b);
}

// Different characters are different glyphs: the bytes were decoded.
TEST(TextOutA, DistinctCharactersDrawDistinctGlyphs) {
    // Each text is two bytes and fills the 16 x 16 board, as one full-width or two half-width
    // cells. The pictures can therefore differ by their glyphs only, not by the size of the box.
    const char* texts[] = {"\x94\x4E", "\x8C\x8E", "\x93\xFA", "AB"};
    std::vector<std::vector<std::string>> pictures;
    for (const char* text : texts) {
        Board b = MakeBoard(16, 16);
        TextOutA(b.dc, 0, 0, text, 2);
        pictures.push_back(Picture(b));
        FreeBoard(b);
    }
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " and " << j;
}

TEST(TextOutA, ClippedTextTouchesOnlyItsBox) {
    Board b = MakeBoard(20, 10);
    Paint(b, GRAY_BRUSH, 0, 0, 20, 10);
    // Box from (-4, -3) to (44, 13): everything on the board but nothing else.
    EXPECT_TRUE(TextOutA(b.dc, -4, -3, kYear, kYearBytes));
    // The box given is the whole board, so the check that counts is inOther: no grey may remain
    // anywhere.
    Census c = Count(b, 0, 0, 20, 10);
    EXPECT_EQ(0, c.inOther);
    EXPECT_GT(c.inBlack, 0);
    // Grey again, so that a single pixel written by the two far-off calls below would show.
    Paint(b, GRAY_BRUSH, 0, 0, 20, 10);
    // Adding the 48-pixel width to this x passes INT_MAX; the call must still succeed and draw
    // nothing, not wrap round onto the board.
    EXPECT_TRUE(TextOutA(b.dc, INT_MAX - 3, INT_MAX - 3, kYear, kYearBytes));
    // Here y = 2 does meet the board's rows, so only the x range keeps the text off it.
    EXPECT_TRUE(TextOutA(b.dc, INT_MIN, 2, kYear, kYearBytes));
    EXPECT_EQ(std::vector<std::string>(10, std::string(20, 'g')), Picture(b));
    FreeBoard(b);
}

TEST(TextOutA, RefusesWhatThePlatformRefuses) {
    Board b = MakeBoard(8, 16);
    Paint(b, GRAY_BRUSH, 0, 0, 8, 16);
    EXPECT_FALSE(TextOutA(b.dc, 0, 0, nullptr, 3));
    EXPECT_FALSE(TextOutA(b.dc, 0, 0, "abc", -1));
    EXPECT_FALSE(TextOutA(nullptr, 0, 0, "abc", 3));
    EXPECT_TRUE(TextOutA(b.dc, 0, 0, "abc", 0));  // nothing to draw
    // One comparison covers all four calls above: neither the refused ones nor the empty one may
    // touch a pixel.
    EXPECT_EQ(std::vector<std::string>(16, "gggggggg"), Picture(b));
    FreeBoard(b);
}

// A row's count is in bytes and its width in pixels. Each byte is worth 8 pixels, whether it is a
// half-width character or half of a full-width one: the 13 bytes of the first date label give 104.
struct WidthCase {
    const char* what;
    // A literal is split where a digit follows a hex escape, because \x4E1 would be read as one
    // longer escape.
    const char* bytes;
    int count;
    int width;
};

// clang-format off
const WidthCase kWidths[] = {
    {"one ASCII letter", "A", 1, 8},
    {"one kanji", "\x94\x4E", 2, 16},
    {"a half-width katakana is one byte", "\xB1", 1, 8},
    {"the date label 2005-1-7", "2005\x94\x4E" "1\x8C\x8E 7\x93\xFA", 13, 104},
    {"a two-digit month and day", "2004\x94\x4E" "12\x8C\x8E" "31\x93\xFA", 14, 112},
    {"a lead byte cut off at the end", "A\x94", 2, 16},
    {"nothing", "", 0, 0},
};
// clang-format on

TEST(DrawText932, BoxIsTheSumOfAdvancesByTheCellHeight) {
    for (const WidthCase& c : kWidths) {
        SCOPED_TRACE(c.what);
        int height = 0;
        // With a null buffer of no size the call only measures. The height is reported even for
        // empty text, whose width is 0.
        EXPECT_EQ(c.width,
                  layer::DrawText932(nullptr, 0, 0, 0, 0, 0, c.bytes, c.count, 0, 0, &height));
        EXPECT_EQ(16, height);
    }
}

TEST(DrawText932, DrawsInTheGivenColoursIntoAPlainBuffer) {
    // The fill differs from both colours passed below, so an untouched pixel can be told from a
    // painted one.
    std::vector<uint32_t> buffer(40 * 20, 0x123456);
    int height = 0;
    int width = layer::DrawText932(buffer.data(), 40, 40, 20, 2, 1, "\x93\xFA", 2, 0x00FF00,
                                   0x0000FF, &height);
    EXPECT_EQ(16, width);
    int ink = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint32_t p = buffer[static_cast<size_t>(y) * 40 + x];
            // The 16 x 16 cell placed at (2, 1) ends before x = 18 and y = 17.
            bool inside = x >= 2 && x < 18 && y >= 1 && y < 17;
            if (!inside) {
                EXPECT_EQ(0x123456u, p) << x << "," << y;
            } else {
                EXPECT_TRUE(p == 0x00FF00u || p == 0x0000FFu) << x << "," << y;
                ink += p == 0x00FF00u;
            }
        }
    }
    EXPECT_GT(ink, 10);
}

// The bytes offered (count) are kept apart from the bytes used (taken): a lead byte with its trail
// byte takes 2, while a lead byte alone takes 1, so that a caller stepping by it still moves on.
struct DecodeCase {
    const char* what;
    const char* bytes;
    int count;
    int taken;
    uint32_t codePoint;
};

// clang-format off
const DecodeCase kDecodes[] = {
    {"ASCII", "A", 1, 1, 0x41},
    {"year", "\x94\x4E", 2, 2, 0x5E74},
    {"month", "\x8C\x8E", 2, 2, 0x6708},
    {"day", "\x93\xFA", 2, 2, 0x65E5},
    {"hiragana a", "\x82\xA0", 2, 2, 0x3042},
    {"half-width katakana a", "\xB1", 1, 1, 0xFF71},
    {"0x5C stays the backslash", "\\", 1, 1, 0x5C},
    {"0x8160 is the full-width tilde in this code page", "\x81\x60", 2, 2, 0xFF5E},
    {"circled digit one, a vendor extension", "\x87\x40", 2, 2, 0x2460},
    {"a lead byte with no trail byte", "\x94", 1, 1, 0x30FB},
};
// clang-format on

TEST(DecodeChar932, CodePage932Characters) {
    // The second round answers from what the first kept.
    for (int round = 0; round < 2; ++round) {
        for (const DecodeCase& c : kDecodes) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(round);
            // Cleared for each call, so that a result left from the row before cannot pass for
            // this one.
            uint32_t codePoint = 0;
            EXPECT_EQ(c.taken, gdi::DecodeChar932(c.bytes, c.count, &codePoint));
            EXPECT_EQ(c.codePoint, codePoint);
        }
    }
}

// The glyphs come from the file fontconfig picks for the preferred family,
// whether the layer found it by its package's path or through fontconfig.
TEST(SystemFont, IsTheFileFontconfigPicksForThePreferredFamily) {
    // A configuration of the test's own, which it must destroy at the end.
    FcConfig* config = FcInitLoadConfigAndFonts();
    ASSERT_NE(config, nullptr);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
    // Fontconfig needs both substitutions made on the pattern before it is matched.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    ASSERT_NE(match, nullptr);
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    // Both strings belong to the matched pattern and must not be freed; they are valid until it is
    // destroyed below.
    ASSERT_EQ(FcResultMatch, FcPatternGetString(match, FC_FAMILY, 0, &family));
    ASSERT_EQ(FcResultMatch, FcPatternGetString(match, FC_FILE, 0, &file));
    // A match returns the nearest font there is, so another family comes back where the preferred
    // one is not installed, and this check tells that apart from a wrong file.
    EXPECT_STRCASEEQ("IPAGothic", reinterpret_cast<const char*>(family));
    // Resolving both paths lets two names for one file, such as a symbolic link and its target,
    // compare equal. With a null second argument realpath allocates the result, hence the calls to
    // free.
    char* picked = realpath(reinterpret_cast<const char*>(file), nullptr);
    char* used = realpath(gdi::FontFile(), nullptr);
    ASSERT_NE(picked, nullptr);
    ASSERT_NE(used, nullptr) << gdi::FontFile();
    EXPECT_EQ(std::string(picked), std::string(used));
    free(picked);
    free(used);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
}

}  // namespace
