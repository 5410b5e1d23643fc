// The tools scripts/measure times the saver with, each on a private Xvfb:
// first-frame-probe's answers (a time only for red on the dial, no time for
// a program that never draws it or ends first, a refusal when the dial is
// red already) and preview-parent's window.
// The session helpers first: they bring GoogleTest in before Xlib's macros.
#include "../x11/x11_session.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct ProbeCase {
    const char* name;
    std::vector<std::string> program;  // what the probe starts
    bool redBefore;                    // the test paints the dial's point red first
    int limitMs;                       // the probe's --limit
    int code;                          // the probe's exit code
    int endsWithinMs;                  // a hung probe's limit, not a speed
};

// clang-format off
const ProbeCase kProbeCases[] = {
    // Draws the dial's 3 o'clock point red at once: a time, exit 0.
    {"FloorFirst", {FLOOR_CLIENT_PATH, "first"}, false, 10000, 0, 20000},
    // The saver: its first frame's dial lies where the layout rule puts it.
    {"Saver", {REDCLOCK_PATH, "/s"}, false, 10000, 0, 20000},
    // A black window and a black point every tenth, never the dial: the
    // damage wakes the probe, the pixels say no, no time at the limit.
    {"NeverRed", {FLOOR_CLIENT_PATH, "wake"}, false, 1500, 1, 11500},
    // Ends at once with nothing drawn: no time, and no wait for the limit.
    {"EndsFirst", {"true"}, false, 30000, 1, 10000},
    // The dial is red before the exec: nothing can be timed.
    {"RedBefore", {FLOOR_CLIENT_PATH, "first"}, true, 10000, 2, 20000},
};
// clang-format on

// Its name in ctest's list, not its bytes.
void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class FirstFrameProbeTest : public testing::TestWithParam<ProbeCase> {};

// A window of the test's own with the dial's 3 o'clock point red.
void PaintDialRed(const XServer& server) {
    Display* display = server.display;
    Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, 0xFF0000);
    int cx = kWidth / 2, cy = kHeight / 2, radius = (cx < cy ? cx : cy) - 10;
    XFillRectangle(display, window, gc, cx + radius - 2, cy - 1, 3, 3);
    XFreeGC(display, gc);
    XSync(display, False);
}

TEST_P(FirstFrameProbeTest, AnswersAsTheDialSays) {
    const ProbeCase& c = GetParam();
    XServer server;
    ASSERT_TRUE(StartServer(&server, kWidth, kHeight));
    if (c.redBefore) PaintDialRed(server);
    std::vector<std::string> args = {"--limit", std::to_string(c.limitMs), std::to_string(kWidth),
                                     std::to_string(kHeight)};
    args.insert(args.end(), c.program.begin(), c.program.end());
    Program probe = StartProgram(server, FIRST_FRAME_PROBE_PATH, args);
    int code = WaitExit(&probe, c.endsWithinMs);
    EXPECT_EQ(code, c.code) << ReadStderr(probe);
    std::string out = ReadStdout(probe);
    if (c.code == 0) {
        char* end = nullptr;
        double ms = strtod(out.c_str(), &end);
        EXPECT_TRUE(end != out.c_str() && *end == '\n') << out;
        EXPECT_GT(ms, 0.0);
        EXPECT_LT(ms, c.limitMs);
    } else {
        EXPECT_EQ(out, "");
    }
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstFrameProbeTest, testing::ValuesIn(kProbeCases),
                         [](const testing::TestParamInfo<ProbeCase>& info) {
                             return std::string(info.param.name);
                         });

// The id it prints (decimal, as /p takes it) names a viewable 200 x 150
// top-level window at the screen's corner.
TEST(PreviewParentToolTest, PrintsAViewableSmallWindow) {
    XServer server;
    ASSERT_TRUE(StartServer(&server, kWidth, kHeight));
    Program parent = StartProgram(server, PREVIEW_PARENT_PATH, {});
    uint64_t until = NowMs() + kStartLimitMs;
    // Its output file is emptied before its exec, so once its window is
    // mapped no line of an earlier run can be read in place of its own.
    Window mapped = 0;
    while (MappedTopLevelWindows(server, &mapped) == 0 && NowMs() < until) SleepMs(20);
    std::string out;
    while ((out = ReadStdout(parent)).find('\n') == std::string::npos && NowMs() < until)
        SleepMs(20);
    ASSERT_NE(out.find('\n'), std::string::npos) << ReadStderr(parent);
    Window id = strtoul(out.c_str(), nullptr, 10);
    EXPECT_EQ(out, Decimal(id) + "\n");
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(server.display, id, &attributes), 0);
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.height, 150);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.root, DefaultRootWindow(server.display));
    EXPECT_EQ(mapped, id);
    EXPECT_EQ(Children(server.display, DefaultRootWindow(server.display)), std::vector<Window>{id});
    int code = 0;
    EXPECT_TRUE(StillRunning(&parent, &code)) << "ended with " << code;
    kill(parent.pid, SIGTERM);
    WaitExit(&parent, kEndLimitMs);
    StopServer(&server);
}

}  // namespace
