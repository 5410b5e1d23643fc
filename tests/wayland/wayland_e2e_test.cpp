// The saver on Wayland: `redclock /s` under sway (a layer-shell surface on
// the overlay layer) and weston (an xdg fullscreen toplevel). With the wall
// clock frozen (libfaketime; the monotonic clock runs, so the timer ticks)
// the frame after k ticks is face-render's TICKS k, and the screenshot must
// equal one of those pictures exactly (also on an output of scale 2): every pixel of the output is the
// saver's, so nothing else shows (no window, no panel, no cursor). It covers
// a focused toplevel and takes its keys; the inputs that end it are those
// that end it on X11; it ends with 0 on SIGTERM and SIGINT, when the
// compositor closes its surface (its output unplugged) and when the
// compositor ends, and promptly, without spinning, when the compositor dies. swayidle starts it. Without a compositor it runs on X11 as before.
#include "wayland_session.h"

#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kDate[] = "2005-01-07";
const char kTime[] = "10:08:30";
const int kMaxTicks = 150;  // 15 s of frames: far more than a test waits

const uint32_t kRed = 0xFF0000;
const uint32_t kGreen = 0x00FF00;

uint64_t Hash(const std::vector<uint32_t>& pixels) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the words
    for (uint32_t pixel : pixels) hash = (hash ^ pixel) * 1099511628211ull;
    return hash;
}

// face-render's pictures of the frozen clock for one size, one per tick
// count, kept as hashes; a screenshot whose hash matches is then compared
// pixel by pixel with that picture drawn again.
struct References {
    int width = 0, height = 0;
    std::vector<uint64_t> hashes;  // index: ticks
};

bool Render(int width, int height, int ticks, Picture* picture) {
    std::string path = BuildPath("wayland-reference-" + std::to_string(getpid()) + ".bmp");
    std::string command = std::string(FACE_RENDER_PATH) + " " + std::to_string(width) + " " +
                          std::to_string(height) + " " + kDate + " " + kTime + " " +
                          std::to_string(ticks) + " " + path;
    bool ok = system(command.c_str()) == 0 && ReadBmp(path, picture);
    unlink(path.c_str());
    return ok && picture->width == width && picture->height == height;
}

bool RenderReferences(int width, int height, References* refs) {
    refs->width = width;
    refs->height = height;
    refs->hashes.clear();
    for (int k = 0; k <= kMaxTicks; ++k) {
        Picture picture;
        if (!Render(width, height, k, &picture)) return false;
        refs->hashes.push_back(Hash(picture.pixels));
    }
    return true;
}

// The tick count whose picture the screenshot is, exactly; -1 if none.
int MatchingTicks(const Picture& shot, const References& refs) {
    if (shot.width != refs.width || shot.height != refs.height) return -1;
    uint64_t hash = Hash(shot.pixels);
    for (int k = 0; k <= kMaxTicks; ++k) {
        if (refs.hashes[k] != hash) continue;
        Picture picture;
        if (Render(refs.width, refs.height, k, &picture) && picture.pixels == shot.pixels) return k;
    }
    return -1;
}

bool ShowsAFrame(const Picture& picture, const void* context) {
    return MatchingTicks(picture, *static_cast<const References*>(context)) >= 0;
}

// Red pixels at the points of the dial (the layout rule: the centre at half
// the size, the radius the smaller half less 10), every 5 degrees, within a
// pixel: most of them, since the date label covers a few.
bool DialShown(const Picture& picture, const void*) {
    int cx = picture.width / 2, cy = picture.height / 2;
    int radius = (picture.width < picture.height ? picture.width : picture.height) / 2 - 10;
    int hits = 0;
    for (int degrees = 0; degrees < 360; degrees += 5) {
        double angle = degrees * 3.14159265358979 / 180;
        int x = cx + static_cast<int>(radius * cos(angle)),
            y = cy + static_cast<int>(radius * sin(angle));
        bool red = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) red = red || PixelAt(picture, x + dx, y + dy) == kRed;
        hits += red;
    }
    return hits >= 64;
}

int CountColour(const Picture& picture, uint32_t colour) {
    int count = 0;
    for (uint32_t pixel : picture.pixels) count += pixel == colour;
    return count;
}

bool AllGreen(const Picture& picture, const void*) {
    return CountColour(picture, kGreen) == picture.width * picture.height;
}

// The saver with the wall clock frozen at kDate kTime (UTC).
Program StartFrozenSaver(const Compositor& compositor, const Environment& extra = {}) {
    Environment environment = {{"DONT_FAKE_MONOTONIC", "1"}, {"TZ", "UTC"}};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return StartClient(compositor, FAKETIME_PATH,
                       {"-f", std::string(kDate) + " " + kTime, REDCLOCK_PATH, "/s"}, environment);
}

// The saver started and its dial on the output.
bool StartSaver(const Compositor& compositor, Program* saver, Picture* picture) {
    *saver = StartClient(compositor, REDCLOCK_PATH, {"/s"});
    if (WaitForPicture(compositor, DialShown, nullptr, kStartLimitMs, picture)) return true;
    fprintf(stderr, "the dial never showed; the saver's stderr:\n%s\n",
            ReadFile(saver->stderrPath).c_str());
    return false;
}

// ---- The frozen clock: the output is face-render's picture ------------------------

struct Size {
    const char* name;
    int width, height;  // the output's pixels
    int scale;          // sway's scale of the output
};

// clang-format off
const Size kSizes[] = {
    {"hd", 1280, 720, 1},
    {"full_hd", 1920, 1080, 1},
    // Scale 2: the saver draws at the output's own pixels, not at the
    // logical 960 x 540 scaled up by sway.
    {"full_hd_scale_2", 1920, 1080, 2},
};
// clang-format on

void PrintTo(const Size& row, std::ostream* out) { *out << row.name; }

class SwayFrozenClock : public testing::TestWithParam<Size> {};

// The pointer device sits on the output the whole time, so the exact match
// also says that the cursor is hidden.
TEST_P(SwayFrozenClock, OutputEqualsFaceRender) {
    const Size& size = GetParam();
    References refs;
    ASSERT_TRUE(RenderReferences(size.width, size.height, &refs))
        << "face-render at " << FACE_RENDER_PATH;
    Compositor sway;
    ASSERT_TRUE(StartSway(&sway, size.width, size.height,
                          {"output HEADLESS-1 scale " + std::to_string(size.scale)}));
    ASSERT_TRUE(Pointer(
        sway, "to 200 100 " + std::to_string(size.width) + " " + std::to_string(size.height)));
    Program saver = StartFrozenSaver(sway);
    Picture picture;
    ASSERT_TRUE(WaitForPicture(sway, ShowsAFrame, &refs, kStartLimitMs, &picture))
        << "the output never equalled a face-render picture; the saver's stderr:\n"
        << ReadFile(saver.stderrPath);
    int first = MatchingTicks(picture, refs);
    // Later frames are later pictures.
    SleepMs(500);
    ASSERT_TRUE(WaitForPicture(sway, ShowsAFrame, &refs, kStartLimitMs, &picture));
    EXPECT_GT(MatchingTicks(picture, refs), first);
    // A key ends the run (faketime hands on the saver's exit code).
    EXPECT_EQ(PressKey(sway, "a"), 0);
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    StopCompositor(&sway);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SwayFrozenClock, testing::ValuesIn(kSizes),
                         testing::PrintToStringParamName());

// Weston's desktop shell has no layer shell: the saver is an xdg toplevel
// made fullscreen, over the shell's panel and background. Weston has no seat
// here, so SIGTERM ends it.
TEST(WestonFrozenClock, OutputEqualsFaceRender) {
    References refs;
    ASSERT_TRUE(RenderReferences(1280, 720, &refs)) << "face-render at " << FACE_RENDER_PATH;
    Compositor weston;
    ASSERT_TRUE(StartWeston(&weston, 1280, 720));
    Program saver = StartFrozenSaver(weston);
    Picture picture;
    EXPECT_TRUE(WaitForPicture(weston, ShowsAFrame, &refs, kStartLimitMs, &picture))
        << "the output never equalled a face-render picture (" << CountColour(picture, kRed)
        << " red pixels); the saver's stderr:\n"
        << ReadFile(saver.stderrPath);
    // The signal goes to the saver, not to faketime, which hands on its code.
    std::vector<pid_t> inner = ChildrenNamed(saver.pid, SAVER_PROCESS_NAME);
    ASSERT_EQ(inner.size(), 1u);
    kill(inner[0], SIGTERM);
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    StopCompositor(&weston);
}

// ---- Covering a focused toplevel ----------------------------------------------------

struct Recorder {
    Program program;
    std::string log;
};

bool StartRecorder(const Compositor& compositor, Recorder* recorder) {
    recorder->log = compositor.runtimeDir + "/recorder.log";
    recorder->program = StartClient(compositor, RECORDER_PATH, {recorder->log}, {}, "recorder");
    Picture picture;
    return WaitForPicture(compositor, AllGreen, nullptr, kStartLimitMs, &picture);
}

size_t Presses(const std::string& log) {
    size_t count = 0;
    for (const std::string& line : LinesStartingWith(log, "key "))
        count += line.find(" pressed") != std::string::npos;
    return count;
}

TEST(SwayCover, FocusedToplevelIsCoveredAndGetsNoKey) {
    Compositor sway;
    ASSERT_TRUE(StartSway(&sway, 1024, 768));
    Recorder recorder;
    ASSERT_TRUE(StartRecorder(sway, &recorder)) << ReadFile(recorder.log);
    // The toplevel has the keyboard: a key reaches it.
    ASSERT_EQ(PressKey(sway, "a"), 0);
    ASSERT_TRUE(WaitForLine(recorder.log, "key ", kEndLimitMs)) << ReadFile(recorder.log);
    size_t pressesBefore = Presses(ReadFile(recorder.log));
    ASSERT_EQ(pressesBefore, 1u);
    Program saver;
    Picture picture;
    ASSERT_TRUE(StartSaver(sway, &saver, &picture));
    EXPECT_EQ(CountColour(picture, kGreen), 0) << "the toplevel shows through";
    EXPECT_EQ(PressKey(sway, "k"), 0);
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    // The key's release may reach the toplevel once the saver has gone with
    // the press; the press must not.
    std::string log = ReadFile(recorder.log);
    EXPECT_EQ(Presses(log), pressesBefore) << "the toplevel got the key:\n" << log;
    // With the saver gone the toplevel shows again, whole.
    EXPECT_TRUE(WaitForPicture(sway, AllGreen, nullptr, kEndLimitMs, &picture))
        << CountColour(picture, kGreen) << " green pixels";
    KillProgram(&recorder.program);
    StopCompositor(&sway);
}

// ---- What ends the run ------------------------------------------------------------

// Keys go through wtype with its pause: without it, its new keyboard's press
// and release can both reach sway before a client has asked for the
// keyboard that sway's seat now offers, and no client could see the key.
enum class Input { Key, Pointer, Nothing };

struct InputCase {
    const char* name;
    Input kind;
    const char* what;  // the key's name or the pointer's words
    bool ends;
};

// Before each, the pointer was put at (100, 100) and the saver started: its
// surface took the pointer (an enter) and the keyboard.
// clang-format off
const InputCase kInputCases[] = {
    // A plain key: WM_KEYDOWN.
    {"key_a", Input::Key, "a", true},
    // A modifier alone is a WM_KEYDOWN too.
    {"key_shift", Input::Key, "Shift_L", true},
    {"key_escape", Input::Key, "Escape", true},
    {"left_click", Input::Pointer, "click left", true},
    {"right_click", Input::Pointer, "click right", true},
    // One pixel from where the pointer entered.
    {"move_right", Input::Pointer, "by 1 0", true},
    {"move_down", Input::Pointer, "by 0 1", true},
    // The pointer's enter alone is no movement.
    {"enter_only", Input::Nothing, "", false},
    // WM_MBUTTONDOWN goes to the default handling.
    {"middle_click", Input::Pointer, "click middle", false},
    // Wheel notches: WM_MOUSEWHEEL, default handling.
    {"wheel_down", Input::Pointer, "wheel 1", false},
    {"wheel_up", Input::Pointer, "wheel -1", false},
    // F10 and Alt are system keys (WM_SYSKEYDOWN), as on X11.
    {"key_f10", Input::Key, "F10", false},
    {"key_alt", Input::Key, "Alt_L", false},
};
// clang-format on

void PrintTo(const InputCase& row, std::ostream* out) { *out << row.name; }

class SwayInput : public testing::TestWithParam<InputCase> {};

TEST_P(SwayInput, EndsOnlyOnQualifyingInput) {
    const InputCase& row = GetParam();
    Compositor sway;
    ASSERT_TRUE(StartSway(&sway, 800, 600));
    ASSERT_TRUE(Pointer(sway, "to 100 100 800 600"));
    Program saver;
    Picture picture;
    ASSERT_TRUE(StartSaver(sway, &saver, &picture));
    switch (row.kind) {
        case Input::Key: ASSERT_EQ(PressKey(sway, row.what), 0); break;
        case Input::Pointer: ASSERT_TRUE(Pointer(sway, row.what)); break;
        case Input::Nothing: break;
    }
    if (row.ends) {
        EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0) << ReadFile(saver.stderrPath);
    } else {
        SleepMs(kQuietMs);
        int code = -2;
        EXPECT_TRUE(StillRunning(&saver, &code)) << "ended with " << code;
        EXPECT_TRUE(Screenshot(sway, &picture) && DialShown(picture, nullptr)) << "the dial went";
        // Then a key ends it.
        EXPECT_EQ(PressKey(sway, "a"), 0);
        EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    }
    StopCompositor(&sway);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SwayInput, testing::ValuesIn(kInputCases),
                         testing::PrintToStringParamName());

// A key already down when the saver's surface takes the keyboard comes only
// in the enter's key array; it is the run's first press and ends it.
TEST(SwayKeyboard, KeyDownWhenTheSurfaceTakesTheKeyboardEndsTheRun) {
    Compositor sway;
    ASSERT_TRUE(StartSway(&sway, 800, 600));
    Recorder recorder;
    ASSERT_TRUE(StartRecorder(sway, &recorder)) << ReadFile(recorder.log);
    Program held = StartClient(sway, "wtype", {"-P", "a", "-s", "8000", "-p", "a"}, {}, "wtype");
    ASSERT_TRUE(WaitForLine(recorder.log, "keyboard_enter", kEndLimitMs));
    SleepMs(300);
    Program saver = StartClient(sway, REDCLOCK_PATH, {"/s"});
    // Within the hold: the key is still down when the surface takes the
    // keyboard.
    EXPECT_EQ(WaitExit(&saver, 6000), 0) << "the held key did not end the run";
    KillProgram(&held);  // its keyboard goes, and the key with it
    KillProgram(&recorder.program);
    StopCompositor(&sway);
}

// ---- swayidle ---------------------------------------------------------------------

TEST(SwayIdle, StartsTheSaverAfterItsTimeoutAndAKeyEndsIt) {
    Compositor sway;
    ASSERT_TRUE(StartSway(&sway, 800, 600));
    std::string status = sway.runtimeDir + "/saver-status";
    std::string command = std::string(REDCLOCK_PATH) + " /s; echo $? >" + status;
    Program idle = StartClient(sway, "swayidle", {"-w", "timeout", "2", command}, {}, "swayidle");
    Picture picture;
    ASSERT_TRUE(WaitForPicture(sway, DialShown, nullptr, kStartLimitMs, &picture))
        << "swayidle never started the saver:\n"
        << ReadFile(idle.stderrPath);
    EXPECT_TRUE(ReadFile(status).empty());
    EXPECT_EQ(PressKey(sway, "a"), 0);
    uint64_t until = NowMs() + kEndLimitMs;
    while (ReadFile(status).empty() && NowMs() < until) SleepMs(20);
    EXPECT_EQ(ReadFile(status), "0\n");
    KillProgram(&idle);
    StopCompositor(&sway);
}

// ---- Ends from outside ------------------------------------------------------------

// The saver's CPU time while it has not yet noticed the compositor's death:
// a spinning saver would use a whole core meanwhile. Bounds it promises, not
// measures of its speed.
const int kNoticeLimitMs = 3000;
const int64_t kNoticeCpuLimitNs = 200 * 1000 * 1000;

TEST(SwayEnd, CompositorKilledTheSaverExitsPromptlyWithoutSpinning) {
    Compositor sway;
    ASSERT_TRUE(StartSway(&sway, 800, 600));
    Program saver;
    Picture picture;
    ASSERT_TRUE(StartSaver(sway, &saver, &picture));
    int64_t before = CpuNs(saver.pid);
    ASSERT_GE(before, 0);
    KillCompositor(&sway);
    uint64_t killed = NowMs();
    int64_t last = before;
    int code = -2;
    while (StillRunning(&saver, &code) && NowMs() < killed + kNoticeLimitMs) {
        int64_t now = CpuNs(saver.pid);
        if (now >= 0) last = now;
        SleepMs(10);
    }
    EXPECT_FALSE(StillRunning(&saver, &code)) << "still running " << kNoticeLimitMs << " ms on";
    KillProgram(&saver);
    EXPECT_EQ(code, 0);
    EXPECT_LT(last - before, kNoticeCpuLimitNs) << "CPU used after the compositor died";
    std::string errors = ReadFile(saver.stderrPath);
    EXPECT_NE(errors.find("Wayland: connection to the compositor lost"), std::string::npos)
        << errors;
    StopCompositor(&sway);
}

// ---- Damage: a moving hand is damaged as squares along it -----------------

// The saver's requests as the library prints them (WAYLAND_DEBUG=client):
// each frame's wl_surface.damage_buffer rectangles up to its commit. A
// frame whose hand moved across the diagonal damages squares along the
// hand, whose area is at most half of the box around them (a quarter to a
// third along the second hand; a hand near upright or level fills its thin
// box, so those frames are not counted): the compositor repaints what changed, not
// the box around the hand. And every frame's damage is at most 20
// rectangles as wlroots' regions count them, past which it repaints the box
// around them all. (That the boxes cover every changed pixel is what
// SwayFrozenClock's pictures show.)
struct Box {
    long left, top, right, bottom;
};

// Each commit's rectangles in order; frames[0] holds those before the first.
void ReadDamage(const std::string& log, std::vector<std::vector<Box>>* frames) {
    frames->assign(1, {});
    size_t at = 0;
    while ((at = log.find("wl_surface@", at)) != std::string::npos) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? log.size() : end;
        if (line.find(".commit(") != std::string::npos) {
            frames->push_back({});
            continue;
        }
        size_t open = line.find(".damage_buffer(");
        if (open == std::string::npos) continue;
        long x, y, w, h;
        ASSERT_EQ(sscanf(line.c_str() + open, ".damage_buffer(%ld, %ld, %ld, %ld)", &x, &y, &w, &h),
                  4)
            << line;
        ASSERT_GT(w, 0) << line;
        ASSERT_GT(h, 0) << line;
        frames->back().push_back(Box{x, y, x + w, y + h});
    }
}

// The rectangles of the boxes' union as a pixman region holds it: cut into
// bands where any box starts or ends, the boxes of a band that overlap or
// touch joined, and a band joined with the one right above it where both
// have the same pieces.
size_t RegionRectangles(const std::vector<Box>& boxes) {
    std::vector<long> edges;
    for (const Box& b : boxes) {
        edges.push_back(b.top);
        edges.push_back(b.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    size_t count = 0;
    std::vector<std::pair<long, long>> above;  // the pieces of the band right above
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        std::vector<std::pair<long, long>> pieces;
        for (const Box& b : boxes)
            if (b.top <= edges[i] && b.bottom >= edges[i + 1]) pieces.push_back({b.left, b.right});
        std::sort(pieces.begin(), pieces.end());
        std::vector<std::pair<long, long>> joined;
        for (const auto& piece : pieces) {
            if (!joined.empty() && piece.first <= joined.back().second)
                joined.back().second = std::max(joined.back().second, piece.second);
            else
                joined.push_back(piece);
        }
        if (joined != above) count += joined.size();
        above = joined;
    }
    return count;
}

// The second hand is within 7 degrees of upright or level (its box less
// than handBoxAtLeast across) for 2.4 s of every 15 s: a watch of 6 s has
// some 36 frames past the diagonal.
const int kDamageWatchMs = 6000;
const int kMovedFramesAtLeast = 10;
const size_t kRegionRectanglesAtMost = 20;  // wlroots' output damage

struct DamageCase {
    int width, height;
    long handBoxAtLeast;  // both sides of the box of a frame that moved a hand aslant
};

// clang-format off
const DamageCase kDamageCases[] = {
    {1920, 1080, 128},  // the usual screen
    {3840, 2160, 256},  // a hand twice as long: twice as many small boxes along it
};
// clang-format on

TEST(SwayDamage, AMovingHandIsDamagedAsSquaresAlongIt) {
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Compositor sway;
        ASSERT_TRUE(StartSway(&sway, c.width, c.height));
        Program saver = StartClient(sway, REDCLOCK_PATH, {"/s"}, {{"WAYLAND_DEBUG", "client"}});
        Picture picture;
        ASSERT_TRUE(WaitForPicture(sway, DialShown, nullptr, kStartLimitMs, &picture));
        SleepMs(kDamageWatchMs);
        KillProgram(&saver);
        StopCompositor(&sway);
        std::vector<std::vector<Box>> frames;
        ReadDamage(ReadFile(saver.stderrPath), &frames);
        if (HasFatalFailure()) return;
        int moved = 0;
        // The first frame with damage is the whole screen.
        bool first = true;
        for (const std::vector<Box>& frame : frames) {
            if (frame.empty()) continue;
            if (first) {
                first = false;
                continue;
            }
            EXPECT_LE(RegionRectangles(frame), kRegionRectanglesAtMost) << frame.size() << " boxes";
            Box around = frame[0];
            int64_t area = 0;
            for (const Box& b : frame) {
                around = Box{std::min(around.left, b.left), std::min(around.top, b.top),
                             std::max(around.right, b.right), std::max(around.bottom, b.bottom)};
                area += static_cast<int64_t>(b.right - b.left) * (b.bottom - b.top);
            }
            long width = around.right - around.left, height = around.bottom - around.top;
            if (width < c.handBoxAtLeast || height < c.handBoxAtLeast) continue;
            ++moved;
            EXPECT_LE(area * 2, static_cast<int64_t>(width) * height)
                << frame.size() << " boxes of " << area << " pixels around " << width << " x "
                << height;
        }
        EXPECT_GE(moved, kMovedFramesAtLeast);
    }
}

// Sway closes the layer surfaces of an output that goes. Sway 1.7's headless
// backend can neither disable nor unplug its output, so the saver runs on a
// sway nested in another, whose output is a toplevel of the outer one:
// closing that toplevel (swaymsg kill, in the outer sway) unplugs it.
TEST(SwayEnd, OutputUnpluggedClosesTheSurfaceAndTheRunEndsWithZero) {
    Compositor outer, inner;
    ASSERT_TRUE(StartSway(&outer, 800, 600));
    ASSERT_TRUE(StartNestedSway(&inner, outer, 640, 480));
    Program saver;
    Picture picture;
    ASSERT_TRUE(StartSaver(inner, &saver, &picture));
    ASSERT_EQ(RunTool(outer, {"swaymsg", "kill"}), 0);
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0) << ReadFile(saver.stderrPath);
    // The end came from the closed surface: the inner sway still runs, and
    // the connection was not lost.
    EXPECT_TRUE(CompositorRunning(inner));
    std::string errors = ReadFile(saver.stderrPath);
    EXPECT_EQ(errors.find("connection to the compositor lost"), std::string::npos) << errors;
    StopCompositor(&inner);
    StopCompositor(&outer);
}

struct EndCase {
    const char* name;
    int signal;                        // sent to the saver, or 0
    std::vector<std::string> swaymsg;  // or a command to sway
};

// clang-format off
const EndCase kEndCases[] = {
    {"sigterm", SIGTERM, {}},
    {"sigint", SIGINT, {}},
    // Sway ends in order (its clients' connections go first).
    {"sway_exits", 0, {"exit"}},
};
// clang-format on

void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }

class SwayOutsideEnd : public testing::TestWithParam<EndCase> {};

TEST_P(SwayOutsideEnd, ExitsWithZero) {
    const EndCase& row = GetParam();
    Compositor sway;
    ASSERT_TRUE(StartSway(&sway, 800, 600));
    Program saver;
    Picture picture;
    ASSERT_TRUE(StartSaver(sway, &saver, &picture));
    if (row.signal) {
        kill(saver.pid, row.signal);
    } else {
        std::vector<std::string> command = {"swaymsg"};
        command.insert(command.end(), row.swaymsg.begin(), row.swaymsg.end());
        // (swaymsg exit may get no answer: sway is gone.)
        RunTool(sway, command);
    }
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0) << ReadFile(saver.stderrPath);
    StopCompositor(&sway);
}

INSTANTIATE_TEST_SUITE_P(Endings, SwayOutsideEnd, testing::ValuesIn(kEndCases),
                         testing::PrintToStringParamName());

}  // namespace
