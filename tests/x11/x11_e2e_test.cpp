// The saver on a real X server: each test starts its own Xvfb, runs
// build/bin/redclock (or the box probe) on it, drives it with xdotool and
// reads the screen back. Time limits are safety limits for a hung program,
// never speed requirements.
#include "face_checks.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const uint32_t kBlue = 0x0000FF;

// Ticks run from 95 % of the radius to the dial, every 30 degrees; their
// middles are red.
int TickHits(const Picture& picture, const Dial& dial) {
    int hits = 0;
    double middle = (dial.radius * 95 / 100 + dial.radius) / 2.0;
    for (int k = 0; k < 12; ++k) {
        double angle = k * M_PI / 6.0;
        int x = static_cast<int>(std::lround(dial.cx + middle * std::cos(angle)));
        int y = static_cast<int>(std::lround(dial.cy + middle * std::sin(angle)));
        if (RedNear(picture, x, y)) ++hits;
    }
    return hits;
}

// Between two ticks, just inside the dial, nothing is drawn but a hand that
// happens to pass: most of these points are black.
int GapHits(const Picture& picture, const Dial& dial) {
    int black = 0;
    double inside = dial.radius * 90 / 100.0;
    for (int k = 0; k < 12; ++k) {
        double angle = (k + 0.5) * M_PI / 6.0;
        int x = static_cast<int>(std::lround(dial.cx + inside * std::cos(angle)));
        int y = static_cast<int>(std::lround(dial.cy + inside * std::sin(angle)));
        if (PixelAt(picture, x, y) == kBlack) ++black;
    }
    return black;
}

std::string RedclockPath() { return REDCLOCK_PATH; }

int CountLines(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Starts the saver /s on a 1024 x 768 server and waits for its first frame.
bool StartFullScreen(XServer* server, Program* saver, const std::vector<std::string>& serverArgs,
                     Picture* first, int depth = 24, bool ownIpcNamespace = false) {
    if (!StartServer(server, 1024, 768, serverArgs, depth)) return false;
    *saver = StartProgram(*server, RedclockPath(), {"/s"}, ownIpcNamespace);
    Dial dial = DialFor(0, 0, 1024, 768);
    return WaitForPicture(*server, DialDrawn, &dial, kStartLimitMs, first);
}

// Starts the saver /p in a plain 200 x 150 parent at the top-left corner of a
// 1024 x 768 server and waits for its first frame.
bool StartPreview(XServer* server, Program* saver, Window* parent, Picture* first) {
    if (!StartServer(server, 1024, 768)) return false;
    *parent = XCreateSimpleWindow(server->display, DefaultRootWindow(server->display), 0, 0, 200,
                                  150, 0, 0, 0);
    XMapWindow(server->display, *parent);
    XSync(server->display, False);
    *saver = StartProgram(*server, RedclockPath(), {"/p", Decimal(*parent)});
    Dial dial = DialFor(0, 0, 200, 150);
    return WaitForPicture(*server, DialDrawn, &dial, kStartLimitMs, first);
}

void EndWithMouseMove(XServer* server, Program* saver) {
    EXPECT_EQ(RunTool(*server, {"xdotool", "mousemove_relative", "1", "0"}), 0);
    EXPECT_EQ(WaitExit(saver, kEndLimitMs), 0);
}

// ---- Full screen: the picture -----------------------------------------------

struct DrawCase {
    const char* name;
    std::vector<std::string> serverArgs;
    bool sharedMemory;  // a segment of the saver's in the test's namespace
    int depth;
    bool ownIpcNamespace;  // the saver's segments are none the server can see
};

// clang-format off
const DrawCase kDrawCases[] = {
    // MIT-SHM offered to a local client: frames go through one shared
    // segment, marked for removal while the saver and the server map it.
    {"shm", {}, true, 24, false},
    // A server without MIT-SHM: every frame goes through XPutImage.
    {"noshm", {"-extension", "MIT-SHM"}, false, 24, false},
    // A 16-bit (5-6-5) screen: each 0x00RRGGBB word of the frames converted
    // to the visual's masks, and the fills (the label box) in its pixel
    // values; red and white must read back as full channels, black as none.
    {"depth16_shm", {}, true, 16, false},
    {"depth16_noshm", {"-extension", "MIT-SHM"}, false, 16, false},
    // MIT-SHM offered, but the server refuses the attach (the saver's
    // segment is in another IPC namespace): XPutImage again, and the refusal
    // is trapped, not reported.
    {"shm_refused", {}, false, 24, true},
};
// clang-format on

// Test names and failure messages show the row by its name.
void PrintTo(const DrawCase& row, std::ostream* out) { *out << row.name; }

// Whether a file whose path holds `name` is mapped into the process.
bool MapsFile(pid_t pid, const char* name) {
    std::string path = "/proc/" + std::to_string(pid) + "/maps";
    FILE* file = fopen(path.c_str(), "r");
    if (!file) return false;
    char line[1024];
    bool found = false;
    while (!found && fgets(line, sizeof line, file)) found = strstr(line, name) != nullptr;
    fclose(file);
    return found;
}

class FullScreenDraws : public testing::TestWithParam<DrawCase> {};

TEST_P(FullScreenDraws, DialTicksLabelGrabsAndHiddenCursor) {
    const DrawCase& row = GetParam();
    if (row.ownIpcNamespace) {
        ASSERT_TRUE(OwnIpcNamespacePossible())
            << "unshare -i (with -r where not root) is refused on this machine";
    }
    XServer server;
    Program saver;
    Picture picture;
    ASSERT_TRUE(
        StartFullScreen(&server, &saver, row.serverArgs, &picture, row.depth, row.ownIpcNamespace))
        << "no dial of radius 374 around (512, 384) within the limit";
    Dial dial = DialFor(0, 0, 1024, 768);
    EXPECT_EQ(dial.radius, 374);
    EXPECT_EQ(DialHits(picture, dial), 72) << "at 1024 x 768 the label is clear of the dial";
    EXPECT_EQ(TickHits(picture, dial), 12);
    EXPECT_GE(GapHits(picture, dial), 9) << "lines between the ticks";

    // A 0x00RRGGBB frame shown in the wrong byte order would show blue or
    // other colours: the picture holds only black, red, white.
    int red = 0, other = 0;
    for (uint32_t pixel : picture.pixels) {
        if (pixel == kRed)
            ++red;
        else if (pixel != kBlack && pixel != kWhite)
            ++other;
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(red, 2000);
    EXPECT_LT(red, 1024 * 768 / 50);

    // The date label: an opaque white box whose top-left corner is (432, 576)
    // (80 left of the centre, half the centre height below it), with black
    // glyphs on it.
    int white = 0, ink = 0;
    for (int y = 576; y < 590; ++y)
        for (int x = 432; x < 520; ++x) {
            uint32_t pixel = PixelAt(picture, x, y);
            if (pixel == kWhite) ++white;
            if (pixel == kBlack) ++ink;
        }
    EXPECT_GT(white, 88 * 14 / 2) << "the label box is mostly white";
    EXPECT_GT(ink, 40) << "the label has glyphs";
    for (int y = 576; y < 590; ++y)
        EXPECT_NE(PixelAt(picture, 431, y), kWhite) << "left of the box";
    for (int x = 432; x < 520; ++x) EXPECT_NE(PixelAt(picture, x, 575), kWhite) << "above the box";

    // Keyboard and pointer are the saver's: another client can't grab them.
    Display* display = server.display;
    Window root = DefaultRootWindow(display);
    EXPECT_EQ(XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              AlreadyGrabbed);
    EXPECT_EQ(XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              AlreadyGrabbed);
    EXPECT_TRUE(CursorBlank(display)) << "the cursor is hidden over the saver";
    EXPECT_FALSE(MapsFile(saver.pid, "libXcursor"))
        << "the blank cursor went through the cursor-theme library, which looks for a themed "
           "cursor of its shape on the way to the first frame";
    Segments segments = SharedSegmentsOf(saver.pid);
    EXPECT_EQ(segments.created, row.sharedMemory ? 1 : 0) << "one segment, kept between frames";
    EXPECT_TRUE(segments.allAttachedAndRemoved);

    EndWithMouseMove(&server, &saver);
    EXPECT_FALSE(CursorBlank(display)) << "the cursor shows again";
    EXPECT_EQ(ReadStderr(saver).find("X11:"), std::string::npos) << ReadStderr(saver);
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Servers, FullScreenDraws, testing::ValuesIn(kDrawCases),
                         testing::PrintToStringParamName());

// The picture a person sees, kept in the build folder for a look.
TEST(FullScreen, ScreenshotOfRunningSaver) {
    XServer server;
    Program saver;
    Picture picture;
    ASSERT_TRUE(StartFullScreen(&server, &saver, {}, &picture));
    std::string path = BuildPath("x11-e2e-clock.png");
    unlink(path.c_str());
    EXPECT_EQ(RunTool(server, {"import", "-window", "root", path}), 0);
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char magic[8] = {0};
    EXPECT_EQ(fread(magic, 1, 8, file), 8u);
    fclose(file);
    EXPECT_EQ(memcmp(magic, "\x89PNG\r\n\x1a\n", 8), 0);
    EndWithMouseMove(&server, &saver);
    StopServer(&server);
}

// ---- Full screen: what ends the run -------------------------------------------

struct InputCase {
    const char* name;
    std::vector<std::string> xdotool;
    bool ends;
};

// clang-format off
const InputCase kInputCases[] = {
    // One pixel right of the position recorded at creation.
    {"move_right", {"mousemove_relative", "1", "0"}, true},
    // One pixel down.
    {"move_down", {"mousemove_relative", "--", "0", "1"}, true},
    // A plain key: WM_KEYDOWN.
    {"key_a", {"key", "a"}, true},
    // A modifier alone is a WM_KEYDOWN too.
    {"key_shift", {"key", "shift"}, true},
    {"key_escape", {"key", "Escape"}, true},
    {"left_click", {"click", "1"}, true},
    {"right_click", {"click", "3"}, true},
    // WM_MBUTTONDOWN goes to the default handling.
    {"middle_click", {"click", "2"}, false},
    // Wheel notches: WM_MOUSEWHEEL, default handling.
    {"wheel_up", {"click", "4"}, false},
    {"wheel_down", {"click", "5"}, false},
    // F10 and the Alt key are system keys (WM_SYSKEYDOWN).
    {"key_f10", {"key", "F10"}, false},
    {"key_alt", {"key", "alt"}, false},
    // So is any key pressed while Alt is held.
    {"key_alt_x", {"key", "alt+x"}, false},
};
// clang-format on

void PrintTo(const InputCase& row, std::ostream* out) { *out << row.name; }

class FullScreenInput : public testing::TestWithParam<InputCase> {};

TEST_P(FullScreenInput, EndsOnlyOnQualifyingInput) {
    const InputCase& row = GetParam();
    XServer server;
    Program saver;
    Picture picture;
    ASSERT_TRUE(StartFullScreen(&server, &saver, {}, &picture));
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), row.xdotool.begin(), row.xdotool.end());
    ASSERT_EQ(RunTool(server, command), 0);
    if (row.ends) {
        EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    } else {
        SleepMs(kQuietMs);
        int code = -2;
        EXPECT_TRUE(StillRunning(&saver, &code)) << "ended with " << code;
        EndWithMouseMove(&server, &saver);
    }
    EXPECT_FALSE(CursorBlank(server.display)) << "the cursor shows again";
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FullScreenInput, testing::ValuesIn(kInputCases),
                         testing::PrintToStringParamName());

// ---- Full screen: the primary output at an offset --------------------------------

struct OutputPlacement {
    const char* name;
    int x, y, width, height;  // the primary output (DUMMY0) in root coordinates
    int otherX, otherY;       // the other output (DUMMY1, 1024 x 768)
    int pointerX, pointerY;   // root coordinates of the pointer for the cursor probe
};

// clang-format off
const OutputPlacement kPlacements[] = {
    // Right of the other output and lower: the layer's (0, 0) is (1024, 100)
    // of the root, and the pointer on the primary output is inside the screen.
    {"right_and_down", 1024, 100, 800, 600, 0, 0, 1074, 160},
    // Left of the other, offset down: the pointer on the other output lies
    // above and right of the layer's screen, at negative y.
    {"left_and_down", 0, 288, 640, 480, 640, 0, 700, 10},
};
// clang-format on

void PrintTo(const OutputPlacement& row, std::ostream* out) { *out << row.name; }

class PrimaryOutput : public testing::TestWithParam<OutputPlacement> {};

// The full-screen window covers exactly the primary output, the face is laid
// out for its size, and the layer's screen and cursor coordinates are the
// root's shifted by the output's offset.
TEST_P(PrimaryOutput, FullScreenOnThePrimaryOutput) {
    const OutputPlacement& row = GetParam();
    if (!DummyServerPossible()) GTEST_SKIP() << "the dummy-driver Xorg server needs root";
    XServer server;
    ASSERT_TRUE(StartDummyServer(&server)) << "Xorg with the dummy driver did not start";
    const std::string mode = std::to_string(row.width) + "x" + std::to_string(row.height);
    ASSERT_EQ(RunTool(server, {"xrandr", "--addmode", "DUMMY1", "1024x768"}), 0);
    ASSERT_EQ(RunTool(server, {"xrandr", "--output", "DUMMY0", "--mode", mode, "--pos",
                               std::to_string(row.x) + "x" + std::to_string(row.y), "--primary",
                               "--output", "DUMMY1", "--mode", "1024x768", "--pos",
                               std::to_string(row.otherX) + "x" + std::to_string(row.otherY)}),
              0);
    // The test's connection still has the screen size from before xrandr:
    // a new one has the new size, which the screenshots take.
    XCloseDisplay(server.display);
    server.display = XOpenDisplay(server.name.c_str());
    ASSERT_NE(server.display, nullptr);

    ASSERT_EQ(RunTool(server, {"xdotool", "mousemove", std::to_string(row.pointerX),
                               std::to_string(row.pointerY)}),
              0);
    Program probe = StartProgram(server, CURSOR_PROBE_PATH, {});
    ASSERT_EQ(WaitExit(&probe, kEndLimitMs), 0) << ReadStderr(probe);
    char expected[80];
    snprintf(expected, sizeof expected, "screen %d %d cursor %d %d\n", row.width, row.height,
             row.pointerX - row.x, row.pointerY - row.y);
    EXPECT_EQ(ReadStdout(probe), expected);

    Program saver = StartProgram(server, RedclockPath(), {"/s"});
    Dial dial = DialFor(row.x, row.y, row.width, row.height);
    Picture picture;
    EXPECT_TRUE(WaitForPicture(server, DialDrawn, &dial, kStartLimitMs, &picture))
        << "no dial laid out for the primary output";
    Window window = 0;
    ASSERT_EQ(MappedTopLevelWindows(server, &window), 1);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(server.display, window, &attributes));
    EXPECT_EQ(attributes.x, row.x);
    EXPECT_EQ(attributes.y, row.y);
    EXPECT_EQ(attributes.width, row.width);
    EXPECT_EQ(attributes.height, row.height);
    EndWithMouseMove(&server, &saver);
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Placements, PrimaryOutput, testing::ValuesIn(kPlacements),
                         testing::PrintToStringParamName());

// ---- Preview --------------------------------------------------------------

struct PreviewCase {
    const char* name;
    int border;
};

// clang-format off
const PreviewCase kPreviewCases[] = {
    // A plain 200 x 150 parent: the child covers it exactly.
    {"plain", 0},
    // A parent with a 4-pixel border: the child takes the outer size (208 x
    // 158) and is clipped at the parent's client area; the border stays.
    {"bordered", 4},
};
// clang-format on

void PrintTo(const PreviewCase& row, std::ostream* out) { *out << row.name; }

class Preview : public testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, DrawsInParentIgnoresInputEndsWithParent) {
    const PreviewCase& row = GetParam();
    XServer server;
    ASSERT_TRUE(StartServer(&server, 1024, 768));
    Display* display = server.display;
    const int left = 10, top = 20, b = row.border;
    Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), left, top, 200, 150,
                                        static_cast<unsigned>(b), kBlue, kBlack);
    XMapWindow(display, parent);
    XSync(display, False);
    Program saver = StartProgram(server, RedclockPath(), {"/p", Decimal(parent)});

    Dial dial = DialFor(left + b, top + b, 200 + 2 * b, 150 + 2 * b);
    Picture picture;
    int covered = 0;
    ASSERT_TRUE(WaitForPicture(server, DialDrawn, &dial, kStartLimitMs, &picture))
        << "no dial of radius " << dial.radius
        << " in the parent: " << DialHits(picture, dial, &covered) << " points red, " << covered
        << " under the label";
    EXPECT_EQ(TickHits(picture, dial), 12);
    // Nothing outside the parent's client area: the border keeps its colour
    // and the root stays black.
    EXPECT_EQ(StrayPixelOutside(picture, left, top, 200, 150, b, kBlue), "");

    // Input over the preview is ignored, and the cursor is left alone.
    int centreX = dial.cx, centreY = dial.cy;
    EXPECT_EQ(
        RunTool(server, {"xdotool", "mousemove", std::to_string(centreX), std::to_string(centreY),
                         "click", "1", "click", "3", "key", "a", "mousemove_relative", "5", "5"}),
        0);
    EXPECT_FALSE(CursorBlank(display));
    SleepMs(kQuietMs);
    int code = -2;
    EXPECT_TRUE(StillRunning(&saver, &code)) << "ended with " << code;

    XDestroyWindow(display, parent);
    XSync(display, False);
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    // The saver's requests on its vanished window are trapped, not reported.
    EXPECT_EQ(ReadStderr(saver).find("X11:"), std::string::npos) << ReadStderr(saver);
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Parents, Preview, testing::ValuesIn(kPreviewCases),
                         testing::PrintToStringParamName());

// The preview keeps its parent's size between paints from the parent's
// structure events: after the parent shrinks (and a few frames are drawn at
// that size) and grows again, the frames fill the whole parent again.
TEST(PreviewParent, FramesFollowTheParentsSize) {
    XServer server;
    ASSERT_TRUE(StartServer(&server, 1024, 768));
    Display* display = server.display;
    const int left = 10, top = 20, width = 200, height = 150;
    Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), left, top, width,
                                        height, 0, kBlue, kBlack);
    XMapWindow(display, parent);
    XSync(display, False);
    Program saver = StartProgram(server, RedclockPath(), {"/p", Decimal(parent)});
    Dial dial = DialFor(left, top, width, height);
    Picture picture;
    ASSERT_TRUE(WaitForPicture(server, DialDrawn, &dial, kStartLimitMs, &picture));

    XResizeWindow(display, parent, width / 2, height / 2);
    XSync(display, False);
    SleepMs(500);  // frames at the small size
    XResizeWindow(display, parent, width, height);
    XSync(display, False);
    int covered = 0;
    EXPECT_TRUE(WaitForPicture(server, DialDrawn, &dial, 2000, &picture))
        << "the dial is not whole again: " << DialHits(picture, dial, &covered) << " points red";

    XDestroyWindow(display, parent);
    XSync(display, False);
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    StopServer(&server);
}

struct BadParentCase {
    const char* name;
    bool stale;      // the id of a window the test made and destroyed
    bool inputOnly;  // an InputOnly window: nothing can be drawn in it
};

// clang-format off
const BadParentCase kBadParentCases[] = {
    // 0 names no window.
    {"zero", false, false},
    // An id that named a window a moment ago: the X server answers BadWindow,
    // which must not reach Xlib's default handler (exit code 1).
    {"stale", true, false},
    // A window that is there but cannot be a parent of ours (BadMatch): the
    // same 0 as the platform's command line gives a window it cannot use.
    {"input_only", false, true},
};
// clang-format on

void PrintTo(const BadParentCase& row, std::ostream* out) { *out << row.name; }

class PreviewBadParent : public testing::TestWithParam<BadParentCase> {};

TEST_P(PreviewBadParent, EndsWithZeroAndNoWindow) {
    XServer server;
    ASSERT_TRUE(StartServer(&server, 1024, 768));
    Display* display = server.display;
    Window id = 0;
    if (GetParam().stale) {
        id = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, 0, 0);
        XDestroyWindow(display, id);
        XSync(display, False);
    }
    if (GetParam().inputOnly) {
        XSetWindowAttributes none = {};
        id = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, 0, InputOnly,
                           CopyFromParent, 0, &none);
        XSync(display, False);
    }
    Program saver = StartProgram(server, RedclockPath(), {"/p", Decimal(id)});
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    EXPECT_EQ(MappedTopLevelWindows(server, nullptr), 0);
    EXPECT_EQ(ReadStderr(saver).find("X11:"), std::string::npos) << ReadStderr(saver);
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Ids, PreviewBadParent, testing::ValuesIn(kBadParentCases),
                         testing::PrintToStringParamName());

// ---- Endings from outside ------------------------------------------------------

struct OutsideEndCase {
    const char* name;
    bool preview;
    int signal;  // 0: the X server is killed instead
};

// clang-format off
const OutsideEndCase kOutsideEndCases[] = {
    // The launcher or the session ends the saver.
    {"fullscreen_sigterm", false, SIGTERM},
    {"fullscreen_sigint", false, SIGINT},
    {"preview_sigterm", true, SIGTERM},
    // The terminal that started it closed: ends as SIGTERM does.
    {"fullscreen_sighup", false, SIGHUP},
    // The server goes away under the saver: no crash, no hang, exit code 0.
    {"fullscreen_server_lost", false, 0},
    {"preview_server_lost", true, 0},
};
// clang-format on

void PrintTo(const OutsideEndCase& row, std::ostream* out) { *out << row.name; }

class OutsideEnd : public testing::TestWithParam<OutsideEndCase> {};

TEST_P(OutsideEnd, ExitsWithZero) {
    const OutsideEndCase& row = GetParam();
    XServer server;
    Program saver;
    Picture picture;
    if (row.preview) {
        Window parent = 0;
        ASSERT_TRUE(StartPreview(&server, &saver, &parent, &picture));
    } else {
        ASSERT_TRUE(StartFullScreen(&server, &saver, {}, &picture));
    }
    if (row.signal) {
        kill(saver.pid, row.signal);
    } else {
        KillServer(&server);
    }
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    std::string errors = ReadStderr(saver);
    EXPECT_EQ(CountLines(errors, "X11: connection to the display lost"), row.signal ? 0 : 1)
        << errors;
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Endings, OutsideEnd, testing::ValuesIn(kOutsideEndCases),
                         testing::PrintToStringParamName());

// ---- A server that answers nothing ---------------------------------------------

// The end a signal asks for may take this long even while the server answers
// no request: a bound the saver promises, not a measure of its speed.
const int kSignalEndLimitMs = 1000;

struct StoppedServerCase {
    const char* name;
    int signal;
};

// clang-format off
const StoppedServerCase kStoppedServerCases[] = {
    {"sigterm", SIGTERM},
    {"sigint", SIGINT},
    {"sighup", SIGHUP},
};
// clang-format on

void PrintTo(const StoppedServerCase& row, std::ostream* out) { *out << row.name; }

class StoppedServer : public testing::TestWithParam<StoppedServerCase> {};

TEST_P(StoppedServer, SignalEndsTheRunWithZero) {
    XServer server;
    Program saver;
    Picture picture;
    ASSERT_TRUE(StartFullScreen(&server, &saver, {}, &picture));
    PauseServer(&server);
    // A few frames' time: the saver now waits on a round trip of its frame.
    SleepMs(300);
    kill(saver.pid, GetParam().signal);
    EXPECT_EQ(WaitExit(&saver, kSignalEndLimitMs), 0);
    ResumeServer(&server);
    // Nothing is left behind: with the connection gone, the server gives the
    // grabs back and shows the cursor again.
    Display* display = server.display;
    Window root = DefaultRootWindow(display);
    int grab = AlreadyGrabbed;
    for (int waited = 0; waited < kEndLimitMs && grab != GrabSuccess; waited += 50) {
        grab = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (grab != GrabSuccess) SleepMs(50);
    }
    EXPECT_EQ(grab, GrabSuccess) << "the saver's keyboard grab outlived it";
    XUngrabKeyboard(display, CurrentTime);
    EXPECT_FALSE(CursorBlank(display));
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedServer, testing::ValuesIn(kStoppedServerCases),
                         testing::PrintToStringParamName());

// ---- Events another client makes up ---------------------------------------------

// The saver's window: the full-screen one at the top level, or the preview's
// child inside `parent`.
Window SaverWindow(const XServer& server, Window parent) {
    if (!parent) {
        Window first = 0;
        return MappedTopLevelWindows(server, &first) == 1 ? first : 0;
    }
    std::vector<Window> children = Children(server.display, parent);
    return children.size() == 1 ? children[0] : 0;
}

class SyntheticDestroy : public testing::TestWithParam<bool> {};

// A DestroyNotify for the saver's window that the server did not make: the
// window is still there, and so is the run.
TEST_P(SyntheticDestroy, DoesNotEndTheRun) {
    const bool preview = GetParam();
    XServer server;
    Program saver;
    Picture picture;
    Window parent = 0;
    if (preview) {
        ASSERT_TRUE(StartPreview(&server, &saver, &parent, &picture));
    } else {
        ASSERT_TRUE(StartFullScreen(&server, &saver, {}, &picture));
    }
    Display* display = server.display;
    Window window = SaverWindow(server, parent);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(SendSyntheticDestroy(display, window));
    SleepMs(kQuietMs);
    int code = -2;
    EXPECT_TRUE(StillRunning(&saver, &code)) << "ended with " << code;
    if (preview) {
        XDestroyWindow(display, parent);
        XSync(display, False);
        EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    } else {
        EndWithMouseMove(&server, &saver);
    }
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Modes, SyntheticDestroy, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "preview" : "fullscreen");
                         });

// ---- Grabs held by another client ------------------------------------------------

// Another client holds the keyboard while the saver starts, and the focus is
// on an application window under the saver. Once that client lets go, a key
// must reach the saver (through its grab, taken then), not the application.
TEST(FullScreen, KeyboardHeldAtTheStartIsGrabbedOnceFree) {
    XServer server;
    ASSERT_TRUE(StartServer(&server, 1024, 768));
    Display* display = server.display;
    Window root = DefaultRootWindow(display);
    Window application = XCreateSimpleWindow(display, root, 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display, application, KeyPressMask);
    XMapWindow(display, application);
    XSync(display, False);
    XSetInputFocus(display, application, RevertToParent, CurrentTime);
    ASSERT_EQ(XGrabKeyboard(display, application, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(display, False);

    Program saver = StartProgram(server, RedclockPath(), {"/s"});
    Dial dial = DialFor(0, 0, 1024, 768);
    Picture picture;
    // The first frame goes out before the saver tries its grabs, and the
    // tries (a second of them) end with the refusal reported once.
    ASSERT_TRUE(WaitForPicture(server, DialDrawn, &dial, kStartLimitMs, &picture));
    for (int waited = 0;
         waited < kStartLimitMs && CountLines(ReadStderr(saver), "X11: keyboard grab refused") == 0;
         waited += 50)
        SleepMs(50);
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    int code = -2;
    for (int waited = 0; waited < kEndLimitMs && StillRunning(&saver, &code); waited += 100) {
        EXPECT_EQ(RunTool(server, {"xdotool", "key", "a"}), 0);
        SleepMs(100);
    }
    EXPECT_FALSE(StillRunning(&saver, &code)) << "keys went on reaching the application";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CountLines(ReadStderr(saver), "X11: keyboard grab refused"), 1) << ReadStderr(saver);
    StopServer(&server);
}

// ---- Exposes ----------------------------------------------------------------

bool NoBlue(const Picture& picture) {
    for (uint32_t pixel : picture.pixels)
        if (pixel == kBlue) return false;
    return true;
}

bool DialDrawnNoBlue(const Picture& picture, const void* context) {
    return NoBlue(picture) && DialDrawn(picture, context);
}

bool SomeBlue(const Picture& picture, const void*) { return !NoBlue(picture); }

// With no timer tick to draw frames, the part of the window another window
// covered is drawn again from its expose alone.
TEST(FullScreen, UncoveredPartIsDrawnAgainFromItsExpose) {
    XServer server;
    ASSERT_TRUE(StartServer(&server, 1024, 768));
    Display* display = server.display;
    Program probe = StartProgram(server, EXPOSE_PROBE_PATH, {});
    Dial dial = DialFor(0, 0, 1024, 768);
    Picture picture;
    ASSERT_TRUE(WaitForPicture(server, DialDrawn, &dial, kStartLimitMs, &picture));
    // Blue over the left half of the dial, then gone: the server paints
    // nothing under our frames, so only a new frame clears the blue.
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.override_redirect = True;
    attributes.background_pixel = kBlue;
    Window cover =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 512, 768, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    ASSERT_TRUE(WaitForPicture(server, SomeBlue, nullptr, kStartLimitMs, &picture));
    XDestroyWindow(display, cover);
    XSync(display, False);
    EXPECT_TRUE(WaitForPicture(server, DialDrawnNoBlue, &dial, kStartLimitMs, &picture))
        << "the uncovered half was not drawn again";
    EndWithMouseMove(&server, &probe);
    StopServer(&server);
}

// ---- What lies under the window before its first frame ------------------------

struct UnderCase {
    const char* name;
    bool preview;  // /p inside a blue parent; otherwise /s over a blue window
};

// clang-format off
const UnderCase kUnderCases[] = {
    // A blue window covers the screen as the saver starts: none of it may
    // show through the black of the full-screen window, which the first frame
    // does not send.
    {"full_screen", false},
    // The preview's parent is blue: its child covers all of it with black.
    {"preview", true},
};
// clang-format on

void PrintTo(const UnderCase& row, std::ostream* out) { *out << row.name; }

int BlueIn(const Picture& picture, int width, int height) {
    int blue = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) blue += PixelAt(picture, x, y) == kBlue;
    return blue;
}

class NeverShown : public testing::TestWithParam<UnderCase> {};

TEST_P(NeverShown, AreaIsBlackWithTheFirstFrame) {
    const UnderCase& row = GetParam();
    XServer server;
    ASSERT_TRUE(StartServer(&server, 1024, 768));
    Display* display = server.display;
    const int width = row.preview ? 200 : 1024, height = row.preview ? 150 : 768;
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.override_redirect = True;
    attributes.background_pixel = kBlue;
    Window under =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, under);
    XSync(display, False);
    Picture picture;
    ASSERT_TRUE(WaitForPicture(server, SomeBlue, nullptr, kStartLimitMs, &picture));
    Program saver = StartProgram(server, RedclockPath(),
                                 row.preview ? std::vector<std::string>{"/p", Decimal(under)}
                                             : std::vector<std::string>{"/s"});
    Dial dial = DialFor(0, 0, width, height);
    ASSERT_TRUE(WaitForPicture(server, DialDrawn, &dial, kStartLimitMs, &picture));
    EXPECT_EQ(BlueIn(picture, width, height), 0) << "with the first frame";
    // Later frames send only what changed: what the first one left stays.
    SleepMs(300);
    ASSERT_TRUE(GrabScreen(server, &picture));
    EXPECT_EQ(BlueIn(picture, width, height), 0) << "a few frames later";
    EXPECT_TRUE(DialDrawn(picture, &dial));
    if (row.preview) {
        XDestroyWindow(display, under);
        XSync(display, False);
        EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    } else {
        EndWithMouseMove(&server, &saver);
    }
    EXPECT_EQ(ReadStderr(saver).find("X11:"), std::string::npos) << ReadStderr(saver);
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Windows, NeverShown, testing::ValuesIn(kUnderCases),
                         testing::PrintToStringParamName());

TEST(NoDisplay, FullScreenEndsWithZero) {
    XServer none{0, -1, nullptr, ":32760"};  // a display number nothing listens on
    Program saver = StartProgram(none, RedclockPath(), {"/s"});
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    EXPECT_EQ(CountLines(ReadStderr(saver), "X11: cannot open display \":32760\""), 1)
        << ReadStderr(saver);
}

// ---- The modal box ---------------------------------------------------------

const char kBoxLine[] = "\xE5\xA4\xB1\xE6\x95\x97: "  // 失敗 (the caption), then the text
                        "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x9E\xE3\x83\xBC"  // タイマー
                        "\xE5\xA4\xB1\xE6\x95\x97\xEF\xBC\x81";             // 失敗！

struct BoxCase {
    const char* name;
    bool clickOk;  // otherwise a key
    const char* key;
};

// clang-format off
const BoxCase kBoxCases[] = {
    {"enter", false, "Return"},
    {"escape", false, "Escape"},
    {"space", false, "space"},
    // A click on the OK button, bottom centre of the box.
    {"click_ok", true, nullptr},
};
// clang-format on

void PrintTo(const BoxCase& row, std::ostream* out) { *out << row.name; }

class MessageBoxWindow : public testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxWindow, ShowsTextAndClosesWithOk) {
    const BoxCase& row = GetParam();
    XServer server;
    ASSERT_TRUE(StartServer(&server, 1024, 768));
    Display* display = server.display;
    Program probe = StartProgram(server, BOX_PROBE_PATH, {});
    Window box = 0;
    for (int waited = 0; waited < kStartLimitMs && MappedTopLevelWindows(server, &box) == 0;
         waited += 50)
        SleepMs(50);
    ASSERT_NE(box, 0u) << "no box on the screen";
    SleepMs(200);  // its first expose drawn
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, box, &attributes));
    // Sized for the text, a warning sign and an OK button, centred.
    EXPECT_GE(attributes.width, 150);
    EXPECT_LT(attributes.width, 600);
    EXPECT_GE(attributes.height, 80);
    EXPECT_LT(attributes.height, 200);
    EXPECT_EQ(attributes.x, (1024 - attributes.width) / 2);
    EXPECT_EQ(attributes.y, (768 - attributes.height) / 2);
    EXPECT_FALSE(attributes.override_redirect) << "a dialog: a window manager may frame it";

    Picture picture;
    ASSERT_TRUE(GrabScreen(server, &picture));
    int x0 = attributes.x, y0 = attributes.y, ink = 0, face = 0, yellow = 0;
    for (int y = y0; y < y0 + attributes.height; ++y)
        for (int x = x0; x < x0 + attributes.width; ++x) {
            uint32_t pixel = PixelAt(picture, x, y);
            if (pixel == kBlack) ++ink;
            if (pixel == 0xF0F0F0) ++face;
            if (pixel == 0xFFCC00) ++yellow;
        }
    EXPECT_GT(face, attributes.width * attributes.height / 2) << "the box face";
    EXPECT_GT(ink, 60) << "text and button caption";
    EXPECT_GT(yellow, 100) << "the warning sign";
    if (row.clickOk) {
        std::string shot = BuildPath("x11-e2e-box.png");
        EXPECT_EQ(RunTool(server, {"import", "-window", "root", shot}), 0);
    }

    // A click on the text is not on the button, and a DestroyNotify for the
    // box that the server did not make tells nothing: the box stays.
    EXPECT_EQ(RunTool(server, {"xdotool", "mousemove", std::to_string(x0 + 60),
                               std::to_string(y0 + 20), "click", "1"}),
              0);
    ASSERT_TRUE(SendSyntheticDestroy(display, box));
    SleepMs(500);
    int code = -2;
    EXPECT_TRUE(StillRunning(&probe, &code)) << "closed with " << code;

    if (row.clickOk) {
        EXPECT_EQ(
            RunTool(server, {"xdotool", "mousemove", std::to_string(x0 + attributes.width / 2),
                             std::to_string(y0 + attributes.height - 16 - 13), "click", "1"}),
            0);
    } else {
        EXPECT_EQ(RunTool(server, {"xdotool", "key", row.key}), 0);
    }
    EXPECT_EQ(WaitExit(&probe, kEndLimitMs), 0);
    EXPECT_EQ(CountLines(ReadStderr(probe), kBoxLine), 1) << ReadStderr(probe);
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Closers, MessageBoxWindow, testing::ValuesIn(kBoxCases),
                         testing::PrintToStringParamName());

TEST(NoDisplay, BoxTextGoesToStderr) {
    XServer none{0, -1, nullptr, ":32761"};
    Program probe = StartProgram(none, BOX_PROBE_PATH, {});
    // Where no box can be shown, the text on stderr is the whole box: it
    // answers IDOK at once.
    EXPECT_EQ(WaitExit(&probe, kEndLimitMs), 0);
    EXPECT_EQ(CountLines(ReadStderr(probe), kBoxLine), 1) << ReadStderr(probe);
}

}  // namespace
