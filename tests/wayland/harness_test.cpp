// The harness proved on its peers before the saver runs on them: the
// recording toplevel under sway gets the keys that wtype types and the
// pointer device's motion, buttons and wheel, and grim's screenshot shows its
// colour on every pixel; under weston the screenshooter's picture shows it
// at the size it chose.
#include "wayland_session.h"

#include <string>
#include <vector>

namespace {

const uint32_t kGreen = 0x00FF00;

struct Recorder {
    Program program;
    std::string log;  // its events, one a line
};

// The recording toplevel started and shown.
bool StartRecorder(const Compositor& compositor, Recorder* recorder,
                   const char* colour = "00FF00") {
    recorder->log = compositor.runtimeDir + "/recorder.log";
    recorder->program =
        StartClient(compositor, RECORDER_PATH, {recorder->log, colour}, {}, "recorder");
    return WaitForLine(recorder->log, "shown", kStartLimitMs);
}

// Every pixel of the picture is `colour`; the first that is not, as text.
std::string FirstOther(const Picture& picture, uint32_t colour) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (PixelAt(picture, x, y) != colour) {
                char text[64];
                snprintf(text, sizeof text, "(%d, %d) is %06X", x, y, PixelAt(picture, x, y));
                return text;
            }
    return "";
}

bool AllGreen(const Picture& picture, const void*) { return FirstOther(picture, kGreen).empty(); }

// A press as the toplevel saw it: a key event, or a key already down in the
// keyboard's enter (a client that asks for the new keyboard late).
size_t Presses(const std::string& log) {
    size_t count = 0;
    for (const std::string& line : LinesStartingWith(log, "key "))
        count += line.find(" pressed") != std::string::npos;
    for (const std::string& line : LinesStartingWith(log, "keyboard_enter "))
        count += line != "keyboard_enter 0";
    return count;
}

TEST(HarnessSway, KeysReachTheFocusedToplevel) {
    Compositor sway;
    ASSERT_TRUE(StartSway(&sway, 640, 480));
    Recorder recorder;
    ASSERT_TRUE(StartRecorder(sway, &recorder)) << ReadFile(recorder.log);
    // Each wtype run is a keyboard of its own: one press and one release
    // each, whatever the keymap's codes.
    for (const char* key : {"a", "Shift_L", "F10"}) EXPECT_EQ(PressKey(sway, key), 0) << key;
    SleepMs(200);
    std::string log = ReadFile(recorder.log);
    EXPECT_EQ(Presses(log), 3u) << log;
    EXPECT_EQ(LinesStartingWith(log, "keyboard_enter").size(), 3u) << log;
    size_t releases = 0;
    for (const std::string& line : LinesStartingWith(log, "key "))
        releases += line.find(" released") != std::string::npos;
    EXPECT_EQ(releases, 3u) << log;
    KillProgram(&recorder.program);
    StopCompositor(&sway);
}

struct PointerCase {
    const char* name;
    const char* words;     // for the pointer device, after it was put at (100, 50)
    const char* recorded;  // the start of the line the toplevel must write
};

// clang-format off
const PointerCase kPointerCases[] = {
    // Absolute motion lands on the output's pixel.
    {"to", "to 300 200 640 480", "motion 300 200"},
    // One pixel right of where it was.
    {"by", "by 1 0", "motion 101 50"},
    // Linux's button codes: BTN_LEFT, BTN_RIGHT, BTN_MIDDLE.
    {"left", "click left", "button 272 released"},
    {"right", "click right", "button 273 pressed"},
    {"middle", "click middle", "button 274 pressed"},
    // A notch down and one up, on the vertical axis (0).
    {"wheel_down", "wheel 1", "axis_discrete 0 1"},
    {"wheel_up", "wheel -1", "axis_discrete 0 -1"},
};
// clang-format on

void PrintTo(const PointerCase& row, std::ostream* out) { *out << row.name; }

class HarnessPointer : public testing::TestWithParam<PointerCase> {};

TEST_P(HarnessPointer, ReachesTheToplevel) {
    const PointerCase& row = GetParam();
    Compositor sway;
    ASSERT_TRUE(StartSway(&sway, 640, 480));
    Recorder recorder;
    ASSERT_TRUE(StartRecorder(sway, &recorder)) << ReadFile(recorder.log);
    ASSERT_TRUE(Pointer(sway, "to 100 50 640 480"));
    ASSERT_TRUE(WaitForLine(recorder.log, "pointer_enter 100 50", kEndLimitMs))
        << ReadFile(recorder.log);
    ASSERT_TRUE(Pointer(sway, row.words));
    EXPECT_TRUE(WaitForLine(recorder.log, row.recorded, kEndLimitMs)) << ReadFile(recorder.log);
    // Bad words are refused, and the device still answers after them.
    EXPECT_FALSE(Pointer(sway, "click nowhere"));
    EXPECT_TRUE(Pointer(sway, "by 0 1"));
    KillProgram(&recorder.program);
    StopCompositor(&sway);
}

INSTANTIATE_TEST_SUITE_P(Words, HarnessPointer, testing::ValuesIn(kPointerCases),
                         testing::PrintToStringParamName());

TEST(HarnessSway, ScreenshotShowsTheToplevelOnEveryPixel) {
    Compositor sway;
    ASSERT_TRUE(StartSway(&sway, 800, 600));
    Picture picture;
    ASSERT_TRUE(Screenshot(sway, &picture));
    EXPECT_EQ(picture.width, 800);
    EXPECT_EQ(picture.height, 600);
    EXPECT_FALSE(FirstOther(picture, kGreen).empty()) << "green before any client";
    Recorder recorder;
    ASSERT_TRUE(StartRecorder(sway, &recorder)) << ReadFile(recorder.log);
    // Tiled alone without a border, it fills the output once it has drawn at
    // the configured size.
    EXPECT_TRUE(WaitForPicture(sway, AllGreen, nullptr, kStartLimitMs, &picture))
        << FirstOther(picture, kGreen);
    KillProgram(&recorder.program);
    StopCompositor(&sway);
}

int CountColour(const Picture& picture, uint32_t colour) {
    int count = 0;
    for (uint32_t pixel : picture.pixels) count += pixel == colour;
    return count;
}

struct GreenCount {
    int wanted;
};

bool HasGreenPixels(const Picture& picture, const void* context) {
    return CountColour(picture, kGreen) == static_cast<const GreenCount*>(context)->wanted;
}

TEST(HarnessWeston, ScreenshotShowsTheToplevelAtItsSize) {
    Compositor weston;
    ASSERT_TRUE(StartWeston(&weston, 1024, 768));
    Picture picture;
    ASSERT_TRUE(Screenshot(weston, &picture));
    EXPECT_EQ(picture.width, 1024);
    EXPECT_EQ(picture.height, 768);
    EXPECT_EQ(CountColour(picture, kGreen), 0);
    Recorder recorder;
    ASSERT_TRUE(StartRecorder(weston, &recorder)) << ReadFile(recorder.log);
    // Weston's desktop shell leaves the size to the client: 640 x 480.
    GreenCount green = {640 * 480};
    EXPECT_TRUE(WaitForPicture(weston, HasGreenPixels, &green, kStartLimitMs, &picture))
        << CountColour(picture, kGreen) << " green pixels";
    KillProgram(&recorder.program);
    StopCompositor(&weston);
}

}  // namespace
