// The rectangle the X11 backend takes as the screen, chosen from the outputs
// as RandR reports them: a table of output lists, each with the rectangle it
// must give on a 3200 x 1200 root window.
#include "x11/x11_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using x11::OutputCrtc;
using x11::ScreenArea;

const int kRootWidth = 3200;
const int kRootHeight = 1200;
const ScreenArea kRoot = {0, 0, kRootWidth, kRootHeight};

// A switched-on output at (x, y) of the root.
OutputCrtc On(bool primary, int x, int y, int width, int height, int rotation = 0) {
    return OutputCrtc{primary, true, x, y, width, height, rotation};
}

// An output that drives no CRTC (disconnected, or switched off).
OutputCrtc Off(bool primary) { return OutputCrtc{primary, false, 0, 0, 0, 0, 0}; }

struct OutputCase {
    const char* name;
    std::vector<OutputCrtc> outputs;
    ScreenArea expected;
};

// clang-format off
const OutputCase kOutputCases[] = {
    // A server without RandR 1.3 (or none that names a primary): the root.
    {"no_outputs", {}, kRoot},
    // One output covering the root, primary: its rectangle, which is the root's.
    {"single_primary", {On(true, 0, 0, kRootWidth, kRootHeight)}, kRoot},
    // The primary to the right of another: its offset is the layer's (0, 0).
    {"primary_at_offset", {On(false, 0, 0, 1280, 1024), On(true, 1280, 0, 1920, 1200)},
     {1280, 0, 1920, 1200}},
    // Below and right of the origin, listed first.
    {"primary_first_offset_both_ways", {On(true, 640, 176, 1024, 768), On(false, 0, 0, 640, 480)},
     {640, 176, 1024, 768}},
    // Outputs but none primary: the root, not the first output.
    {"primary_absent", {On(false, 1280, 0, 1920, 1200), On(false, 0, 0, 1280, 1024)}, kRoot},
    // The primary output drives no CRTC (switched off): the root, not another output.
    {"primary_without_crtc", {On(false, 1280, 0, 1920, 1200), Off(true)}, kRoot},
    // A CRTC of no size counts as switched off.
    {"primary_zero_width", {On(true, 1280, 0, 0, 1200), On(false, 0, 0, 1280, 1024)}, kRoot},
    {"primary_zero_height", {On(true, 1280, 0, 1920, 0)}, kRoot},
    // Turned by 90 degrees: RandR already gives the turned size (portrait),
    // which is taken as it comes, never swapped back.
    {"primary_rotated_90", {On(false, 0, 0, 1280, 1024), On(true, 1280, 0, 1200, 1920, 90)},
     {1280, 0, 1200, 1920}},
    {"primary_rotated_270", {On(true, 0, 0, 768, 1024, 270)}, {0, 0, 768, 1024}},
    // Upside down: the same size.
    {"primary_rotated_180", {On(true, 0, 100, 1920, 1080, 180)}, {0, 100, 1920, 1080}},
    // Another output switched off beside the primary changes nothing.
    {"other_off", {Off(false), On(true, 1280, 0, 1920, 1200)}, {1280, 0, 1920, 1200}},
};
// clang-format on

void PrintTo(const OutputCase& row, std::ostream* out) { *out << row.name; }

class PrimaryOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(PrimaryOutput, ChoosesTheScreenRectangle) {
    const OutputCase& row = GetParam();
    ScreenArea area = x11::PrimaryArea(row.outputs.data(), static_cast<int>(row.outputs.size()),
                                       kRootWidth, kRootHeight);
    EXPECT_EQ(area.x, row.expected.x);
    EXPECT_EQ(area.y, row.expected.y);
    EXPECT_EQ(area.width, row.expected.width);
    EXPECT_EQ(area.height, row.expected.height);
}

INSTANTIATE_TEST_SUITE_P(Outputs, PrimaryOutput, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
