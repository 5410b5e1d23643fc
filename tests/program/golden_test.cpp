// The picture of one frame, pixel by pixel, against a stored image, and the
// label of that frame on its own.
//
// The image holds the geometry (dial, ticks, hands) and leaves out the
// label's box, whose pixels are the font's: a new FreeType or font release
// may move a glyph pixel without anything being wrong with the raster rules.
// The label has a test of its own that holds for any font.
//
// The image is text: a line "W H", then one line per row that holds anything
// but black outside the label box: "y x0-x1:C x2-x3:C ...", runs of one
// colour with both ends included, C being R (pure red) or W (white).
//
// To write the image anew after a deliberate change to the raster rules, run
// the test with REDCLOCK_WRITE_GOLDEN=1 and look at the result before
// committing it.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "saver_fixture.h"

#ifndef REDCLOCK_GOLDEN_DIR
#error "REDCLOCK_GOLDEN_DIR must name the folder of the stored images"
#endif

namespace {

char ColourCode(uint32_t pixel) {
    switch (pixel) {
        case 0x00FF0000: return 'R';
        case 0x00FFFFFF: return 'W';
        default: return '?';
    }
}

bool Inside(const RECT& box, int x, int y) {
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// The pixels inside `mask` count as black.
std::string Encode(int width, int height, const std::vector<uint32_t>& pixels, const RECT& mask) {
    std::ostringstream out;
    out << width << " " << height << "\n";
    auto at = [&](int x, int y) {
        return Inside(mask, x, y) ? 0u : pixels[static_cast<size_t>(y * width + x)];
    };
    for (int y = 0; y < height; ++y) {
        std::ostringstream row;
        int x = 0;
        while (x < width) {
            uint32_t p = at(x, y);
            int start = x;
            while (x < width && at(x, y) == p) ++x;
            if (p != 0) row << " " << start << "-" << (x - 1) << ":" << ColourCode(p);
        }
        if (!row.str().empty()) out << y << row.str() << "\n";
    }
    return out.str();
}

// The system font's cell: 8 pixels across for a single-byte character, 16
// for a double-byte one, 16 rows.
constexpr int kHalfAdvance = 8;
constexpr int kFullAdvance = 16;
constexpr int kCellHeight = 16;

bool IsLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The opaque box of the one TextOutA of the frame: its origin and the sum of
// the advances by the cell height.
RECT LabelBox(std::vector<int>* cellLefts) {
    std::vector<testbackend::CallRecord> text = Named("TextOutA");
    if (text.size() != 1) return RECT{0, 0, 0, 0};
    int x = static_cast<int>(text[0].args[1]), y = static_cast<int>(text[0].args[2]);
    const std::string& bytes = text[0].bytes;
    int right = x;
    for (size_t i = 0; i < bytes.size(); ++i) {
        bool full = IsLead(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size();
        // A blank cell has no pixels to look for.
        if (cellLefts && bytes[i] != ' ') cellLefts->push_back(right);
        right += full ? kFullAdvance : kHalfAdvance;
        if (full) ++i;
    }
    return RECT{x, y, right, y + kCellHeight};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class GoldenTest : public SaverTest {
protected:
    // 640 x 480 full screen, 10:08:30 on 7 January 2005, the first frame (no
    // ticks): the dial, twelve ticks, the hands and the label with its box.
    void DrawWorkedExample() {
        testbackend::SetScreenSize(640, 480);
        testclock::SetLocalTime(2005, 1, 7, 10, 8, 30);
        HWND window = CreateSaverWindow(false);
        ASSERT_NE(window, nullptr);
        testbackend::ClearCalls();
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        ASSERT_TRUE(testbackend::WindowPixels(static_cast<uint32_t>(Value(window)), &width_,
                                              &height_, &pixels_));
    }
    uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y * width_ + x)]; }

    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

TEST_F(GoldenTest, WorkedExampleFrameOutsideTheLabel) {
    DrawWorkedExample();
    RECT label = LabelBox(nullptr);
    ASSERT_LT(label.left, label.right) << "one TextOutA in the frame";
    std::string actual = Encode(width_, height_, pixels_, label);
    std::string path = std::string(REDCLOCK_GOLDEN_DIR) + "/worked_example_640x480.txt";
    if (getenv("REDCLOCK_WRITE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
        GTEST_SKIP() << "wrote " << path;
    }
    std::string expected = ReadFile(path);
    ASSERT_FALSE(expected.empty()) << "no stored image at " << path;
    if (actual == expected) return;

    // Name the first lines that differ, so a failure says where to look.
    std::vector<std::string> drawn = Lines(actual), stored = Lines(expected);
    int shown = 0;
    for (size_t i = 0; i < drawn.size() || i < stored.size(); ++i) {
        std::string d = i < drawn.size() ? drawn[i] : "(none)";
        std::string s = i < stored.size() ? stored[i] : "(none)";
        if (d != s && shown++ < 5) ADD_FAILURE() << "drawn:  " << d << "\nstored: " << s;
    }
    FAIL() << "the frame differs from " << path;
}

// What holds for the label whatever the font: the DC's default colours,
// black text on an opaque white box, and nothing else inside it (so the
// second hand, which runs through the box at half past, is gone there); some
// text in every character's cell but the blanks; no white outside the box.
TEST_F(GoldenTest, WorkedExampleLabel) {
    DrawWorkedExample();
    std::vector<int> cells;
    RECT label = LabelBox(&cells);
    ASSERT_LT(label.left, label.right) << "one TextOutA in the frame";
    EXPECT_EQ(label.bottom - label.top, kCellHeight);
    ASSERT_GT(label.left, 0);
    ASSERT_LT(label.right, width_);
    ASSERT_LT(label.bottom, height_);
    int redInside = 0, otherInside = 0, whiteOutside = 0, whiteInside = 0;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            uint32_t p = At(x, y);
            if (!Inside(label, x, y)) {
                whiteOutside += p == 0x00FFFFFF;
                continue;
            }
            redInside += p == 0x00FF0000;
            whiteInside += p == 0x00FFFFFF;
            otherInside += p != 0 && p != 0x00FF0000 && p != 0x00FFFFFF;
        }
    }
    EXPECT_EQ(redInside, 0) << "the opaque box covers the hand";
    EXPECT_EQ(otherInside, 0) << "only black text on white";
    int area = (label.right - label.left) * (label.bottom - label.top);
    EXPECT_GT(whiteInside, area / 2) << "the box is the background colour, the text the less";
    EXPECT_EQ(whiteOutside, 0) << "the text stays inside its box";
    int secondHandBelow = 0;
    for (int x = label.left; x < label.right; ++x)
        secondHandBelow += At(x, label.bottom) == 0x00FF0000;
    EXPECT_GT(secondHandBelow, 0) << "the second hand runs on below the box";
    for (size_t c = 0; c < cells.size(); ++c) {
        int right = c + 1 < cells.size() ? cells[c + 1] : label.right;
        int text = 0;
        for (int y = label.top; y < label.bottom; ++y)
            for (int x = cells[c]; x < right; ++x) text += At(x, y) == 0;
        EXPECT_GT(text, 0) << "the character at x = " << cells[c];
    }
}

}  // namespace
