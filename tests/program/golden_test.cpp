// The picture of one frame, pixel by pixel, against a stored image.
//
// The image is text: a line "W H", then one line per row that holds anything
// but black: "y x0-x1:C x2-x3:C ...", runs of one colour with both ends
// included, C being R (pure red) or W (white). Black inside the label box is
// simply the gaps between its white runs.
//
// To write the image anew after a deliberate change to the raster rules or the
// font, run the test with REDCLOCK_WRITE_GOLDEN=1 and look at the result
// before committing it.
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

std::string Encode(int width, int height, const std::vector<uint32_t>& pixels) {
    std::ostringstream out;
    out << width << " " << height << "\n";
    for (int y = 0; y < height; ++y) {
        std::ostringstream row;
        int x = 0;
        while (x < width) {
            uint32_t p = pixels[static_cast<size_t>(y * width + x)];
            int start = x;
            while (x < width && pixels[static_cast<size_t>(y * width + x)] == p) ++x;
            if (p != 0) row << " " << start << "-" << (x - 1) << ":" << ColourCode(p);
        }
        if (!row.str().empty()) out << y << row.str() << "\n";
    }
    return out.str();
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

class GoldenTest : public SaverTest {};

TEST_F(GoldenTest, WorkedExampleFrame) {
    // 640 x 480 full screen, 10:08:30 on 7 January 2005, the first frame (no
    // ticks): the dial, twelve ticks, the hands and the label with its box.
    testbackend::SetScreenSize(640, 480);
    testclock::SetLocalTime(2005, 1, 7, 10, 8, 30);
    HWND window = CreateSaverWindow(false);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);

    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(testbackend::WindowPixels(static_cast<uint32_t>(Value(window)), &width, &height, &pixels));
    std::string actual = Encode(width, height, pixels);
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

}  // namespace
