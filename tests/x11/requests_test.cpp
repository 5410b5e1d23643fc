// What the saver and the hack ask of a real X server while their frames run,
// read through xtrace (a proxy display in front of a private Xvfb that writes
// down every request): no pointer query per frame in any mode, and
// GetCursorPos still answers where the pointer is now; on visuals of every
// depth and class Xvfb offers, the clock visible and only the frame's changes
// sent. Time limits are safety limits for a hung program, never speed
// requirements.
#include "face_checks.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// ---- The proxy ---------------------------------------------------------------

struct Trace {
    Program proxy;
    XServer fake;  // the proxy's display: only its name is set
    std::string path;
};

std::string SocketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }
std::string LockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

// Takes display number `number` as the servers do, by its lock file, so that
// neither a server nor a proxy of a test running beside this one takes it.
bool TakeDisplayNumber(int number) {
    int fd = open(LockPath(number).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (fd < 0) return false;
    char text[16];
    int length = snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    bool written = write(fd, text, static_cast<size_t>(length)) == length;
    close(fd);
    // A proxy killed earlier leaves its socket behind.
    unlink(SocketPath(number).c_str());
    return written;
}

void StopTrace(Trace* trace) {
    kill(trace->proxy.pid, SIGTERM);
    WaitExit(&trace->proxy, kServerStopLimitMs);
    unlink(SocketPath(trace->fake.number).c_str());
    unlink(LockPath(trace->fake.number).c_str());
}

// xtrace on a display number of its own, in front of `server`; its socket is
// there once the proxy listens.
bool StartTrace(const XServer& server, Trace* trace) {
    int number = 700;
    while (!TakeDisplayNumber(number))
        if (++number >= 1000) return false;
    trace->fake = XServer{0, number, nullptr, ":" + std::to_string(number)};
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/') c = '_';
    trace->path = BuildPath(name + ".xtrace");
    unlink(trace->path.c_str());  // xtrace appends
    // Its own words go nowhere: the program's stderr file is the test's.
    trace->proxy = StartProgram(server, "sh",
                                {"-c", "exec \"$0\" \"$@\" >/dev/null 2>&1", "xtrace", "-n", "-k",
                                 "-d", server.name, "-D", trace->fake.name, "-o", trace->path});
    uint64_t until = NowMs() + kServerStartLimitMs;
    while (access(SocketPath(number).c_str(), F_OK) != 0) {
        int code = 0;
        if (StillRunning(&trace->proxy, &code) && NowMs() < until) {
            SleepMs(20);
            continue;
        }
        StopTrace(trace);
        return false;
    }
    return true;
}

// A field "key=N" of a request's line; -1 where it has none.
long Field(const std::string& line, const char* key) {
    size_t at = line.find(std::string(" ") + key + "=");
    return at == std::string::npos ? -1 : atol(line.c_str() + at + strlen(key) + 2);
}

// The requests' names in the order the proxy saw them ("PutImage" for the
// core and the MIT-SHM put alike, "QueryPointer"), and the pixels of each put.
struct Request {
    std::string name;
    long putArea;  // 0: not a put
};

std::vector<Request> Requests(const Trace& trace) {
    std::vector<Request> requests;
    std::ifstream in(trace.path);
    std::string line;
    while (std::getline(in, line)) {
        // 000:<:0013:  8: Request(38): QueryPointer window=0x0000050d
        size_t at = line.find("Request(");
        if (line.compare(3, 3, ":<:") != 0 || at == std::string::npos) continue;
        size_t name = line.find("): ", at);
        if (name == std::string::npos) continue;
        name += 3;
        size_t end = line.find_first_of(" \r", name);
        Request request = {line.substr(name, end == std::string::npos ? end : end - name), 0};
        if (request.name == "PutImage") {
            long w = Field(line, "src-width"), h = Field(line, "src-height");
            if (w < 0) w = Field(line, "width"), h = Field(line, "height");
            request.putArea = w * h;
        }
        requests.push_back(request);
    }
    return requests;
}

// The frames after the first send the moving hands' pixels as points: a
// few PolyPoint requests each (one per colour), none at start-up.
int CountPoints(const std::vector<Request>& requests) {
    int count = 0;
    for (const Request& request : requests) count += request.name == "PolyPoint" ? 1 : 0;
    return count;
}

// The requests a frame is sent with: puts, fills, points (the first frame's
// come in a burst of a dozen or so, each later frame's in a few).
bool IsFrameRequest(const Request& request) {
    return request.name == "PutImage" || request.name == "PolyFillRectangle" ||
           request.name == "PolyPoint";
}

// Waits until the trace holds `count` frame requests (or the limit passed).
int WaitForFrameRequests(const Trace& trace, int count, int limitMs) {
    uint64_t until = NowMs() + static_cast<uint64_t>(limitMs);
    for (;;) {
        int seen = 0;
        for (const Request& request : Requests(trace)) seen += IsFrameRequest(request) ? 1 : 0;
        if (seen >= count || NowMs() >= until) return seen;
        SleepMs(100);
    }
}

// Waits until the trace holds `points` PolyPoint requests (or the limit passed).
int WaitForPoints(const Trace& trace, int points, int limitMs) {
    uint64_t until = NowMs() + static_cast<uint64_t>(limitMs);
    for (;;) {
        int seen = CountPoints(Requests(trace));
        if (seen >= points || NowMs() >= until) return seen;
        SleepMs(100);
    }
}

// ---- No pointer query per frame ------------------------------------------------

enum Binary { kSaver, kHack };

struct ModeCase {
    const char* name;
    Binary program;
    const char* option;  // the host window's id follows where `hosted`
    bool hosted;
};

// clang-format off
const ModeCase kModeCases[] = {
    // The hack as every host runs it: a child of the root window.
    {"hack_root", kHack, "-root", false},
    // The hack inside a host's window (xscreensaver's, a preview's).
    {"hack_window_id", kHack, "-window-id", true},
    // The preview inside the settings' window.
    {"saver_preview", kSaver, "/p", true},
    // Full screen: the grab reports every movement, one query when it starts.
    {"saver_full_screen", kSaver, "/s", false},
};
// clang-format on

void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.name; }

class PointerQueries : public testing::TestWithParam<ModeCase> {};

// Once the frames run (from the tenth PolyPoint on, some five frames in: the
// start-up's GetCursorPos, the first message's position and the grab's
// start are asked before), a still pointer is asked for no more: some twenty
// frames, no QueryPointer among them.
TEST_P(PointerQueries, NoneOnceTheFramesRun) {
    const ModeCase& row = GetParam();
    XServer server;
    ASSERT_TRUE(StartServer(&server, 640, 480));
    Trace trace;
    ASSERT_TRUE(StartTrace(server, &trace)) << "xtrace did not come up";
    std::vector<std::string> args = {row.option};
    if (row.hosted) {
        Window host = XCreateSimpleWindow(server.display, DefaultRootWindow(server.display), 20, 20,
                                          200, 150, 0, 0, 0);
        XMapWindow(server.display, host);
        XSync(server.display, False);
        args.push_back(Decimal(host));
    }
    Program program =
        StartProgram(trace.fake, row.program == kHack ? REDCLOCK_HACK_PATH : REDCLOCK_PATH, args);
    const int kStart = 10, kPoints = 50;
    int seen = WaitForPoints(trace, kPoints, kStartLimitMs + 5000);
    kill(program.pid, row.program == kHack ? SIGTERM : SIGKILL);
    WaitExit(&program, kEndLimitMs);
    StopTrace(&trace);
    StopServer(&server);
    ASSERT_GE(seen, kPoints) << "the frames did not run through the proxy";

    int points = 0, late = 0;
    for (const Request& request : Requests(trace)) {
        if (request.name == "PolyPoint") ++points;
        if (points >= kStart && request.name == "QueryPointer") ++late;
    }
    EXPECT_EQ(late, 0) << "pointer queries among " << points - kStart << " PolyPoint requests";
}

INSTANTIATE_TEST_SUITE_P(Modes, PointerQueries, testing::ValuesIn(kModeCases),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                             return std::string(info.param.name);
                         });

// GetCursorPos asks the server while messages flow: the answer follows a
// warp of the pointer at once, though the timer messages no longer ask.
TEST(CursorPosition, FollowsAWarpWhileTimersRun) {
    XServer server;
    ASSERT_TRUE(StartServer(&server, 640, 480));
    XWarpPointer(server.display, None, DefaultRootWindow(server.display), 0, 0, 0, 0, 10, 20);
    XSync(server.display, False);
    Program probe = StartProgram(server, CURSOR_PROBE_PATH, {"ticks", "100"});
    uint64_t until = NowMs() + kStartLimitMs;
    while (ReadStdout(probe).find("tick 10 20\n") == std::string::npos && NowMs() < until)
        SleepMs(20);
    ASSERT_NE(ReadStdout(probe).find("tick 10 20\n"), std::string::npos) << ReadStdout(probe);
    XWarpPointer(server.display, None, DefaultRootWindow(server.display), 0, 0, 0, 0, 321, 123);
    XSync(server.display, False);
    until = NowMs() + kEndLimitMs;
    while (ReadStdout(probe).find("tick 321 123\n") == std::string::npos && NowMs() < until)
        SleepMs(20);
    EXPECT_NE(ReadStdout(probe).find("tick 321 123\n"), std::string::npos) << ReadStdout(probe);
    kill(probe.pid, SIGKILL);
    WaitExit(&probe, kEndLimitMs);
    StopServer(&server);
}

// ---- Visuals of other depths and classes -------------------------------------

struct VisualCase {
    const char* name;
    int depth;
    const char* visualClass;  // Xvfb's -cc for the default visual; null: TrueColor
    bool colour;              // red and white show as such; otherwise grey levels
};

// Xvfb (21.1) offers each of these as the screen's default visual.
// clang-format off
const VisualCase kVisualCases[] = {
    // 8-bit PseudoColor: red and white are cells allocated in the colormap.
    {"pseudo_color8", 8, "3", true},
    // 8-bit StaticGray: the closest grey to each, fixed cells.
    {"static_gray8", 8, "0", false},
    // 8-bit GrayScale: grey cells allocated.
    {"gray_scale8", 8, "1", false},
    // 8-bit StaticColor: the closest of its fixed colours.
    {"static_color8", 8, "2", true},
    // 24-bit DirectColor: the masks, through the colormap's ramps.
    {"direct_color24", 24, "5", true},
    // TrueColor 5-5-5, 5-6-5, 8-8-8 and 10-10-10: the channels scaled into the masks.
    {"true_color15", 15, nullptr, true},
    {"true_color16", 16, nullptr, true},
    {"true_color24", 24, nullptr, true},
    {"true_color30", 30, nullptr, true},
};
// clang-format on

void PrintTo(const VisualCase& row, std::ostream* out) { *out << row.name; }

class Visuals : public testing::TestWithParam<VisualCase> {};

struct Box {
    int left, top, right, bottom;
};

// The pixel value most often seen in the rectangle but `except` and black.
uint32_t CommonValue(const Picture& picture, const Box& box, uint32_t except, int* count) {
    std::vector<std::pair<uint32_t, int>> seen;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            uint32_t value = PixelAt(picture, x, y);
            if (value == except || value == kBlack) continue;
            bool found = false;
            for (auto& entry : seen)
                if (entry.first == value) found = (++entry.second, true);
            if (!found) seen.push_back({value, 1});
        }
    std::pair<uint32_t, int> best = {kBlack, 0};
    for (const auto& entry : seen)
        if (entry.second > best.second) best = entry;
    *count = best.second;
    return best.first;
}

// Full screen at 640 x 480: the dial in the dial's colour all round, the
// date's box in the label's, both other than black and each other (red and
// white themselves where the visual has colours); and once the frames run
// (past the first twenty frame requests), no put of even a quarter of the
// screen: only the changed rectangles go.
TEST_P(Visuals, ClockVisibleAndOnlyChangesSent) {
    const VisualCase& row = GetParam();
    const int kWidth = 640, kHeight = 480;
    std::vector<std::string> serverArgs;
    if (row.visualClass) serverArgs = {"-cc", row.visualClass};
    XServer server;
    ASSERT_TRUE(StartServer(&server, kWidth, kHeight, serverArgs, row.depth));
    Trace trace;
    ASSERT_TRUE(StartTrace(server, &trace)) << "xtrace did not come up";
    Program saver = StartProgram(trace.fake, REDCLOCK_PATH, {"/s"});
    const int kStart = 20, kFrameRequests = 60;
    int seen = WaitForFrameRequests(trace, kFrameRequests, kStartLimitMs + 5000);
    Picture picture;
    bool grabbed = GrabScreen(server, &picture);
    kill(saver.pid, SIGKILL);
    WaitExit(&saver, kEndLimitMs);
    StopTrace(&trace);
    StopServer(&server);
    ASSERT_GE(seen, kFrameRequests) << "the frames did not run through the proxy";
    ASSERT_TRUE(grabbed);
    EXPECT_EQ(ReadStderr(saver), "") << "nothing to say about the visual";

    // The outline's leftmost pixels are in column cx - R, rows about cy.
    Dial dial = DialFor(0, 0, kWidth, kHeight);
    uint32_t dialValue = kBlack;
    for (int y = dial.cy - 2; y <= dial.cy + 1 && dialValue == kBlack; ++y)
        dialValue = PixelAt(picture, dial.cx - dial.radius, y);
    ASSERT_NE(dialValue, kBlack) << "no dial at its leftmost point";
    // The date's box: 80 left of the centre, half the centre height below it.
    const Box label = {dial.cx - 80, dial.cy * 3 / 2, dial.cx + 8, dial.cy * 3 / 2 + 14};
    int labelCount = 0;
    uint32_t labelValue = CommonValue(picture, label, dialValue, &labelCount);
    EXPECT_GT(labelCount, 88 * 14 / 2) << "the date's box is mostly one colour";
    if (row.colour) {
        EXPECT_EQ(dialValue, kRed);
        EXPECT_EQ(labelValue, kWhite);
    }
    // The dial's colour as red, for the dial's check.
    Picture dialOnly = picture;
    for (uint32_t& pixel : dialOnly.pixels) pixel = pixel == dialValue ? kRed : kBlack;
    int covered = 0;
    EXPECT_EQ(DialHits(dialOnly, dial, &covered) + covered, 72);

    int frameRequests = 0;
    long largest = 0;
    for (const Request& request : Requests(trace)) {
        if (IsFrameRequest(request)) ++frameRequests;
        if (frameRequests > kStart && request.putArea > largest) largest = request.putArea;
    }
    EXPECT_LT(largest, kWidth * kHeight / 4) << "a frame's put of " << largest << " pixels";
}

INSTANTIATE_TEST_SUITE_P(Depths, Visuals, testing::ValuesIn(kVisualCases),
                         [](const testing::TestParamInfo<VisualCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The shared segment ----------------------------------------------------------

const int kBigWidth = 1600, kBigHeight = 1200;  // 7.3 MiB of pixels: more than the ring

// The bounding box of the white pixels (the date's box); empty: none.
Box WhiteBox(const Picture& picture) {
    Box box = {picture.width, picture.height, 0, 0};
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if (PixelAt(picture, x, y) != kWhite) continue;
            if (x < box.left) box.left = x;
            if (y < box.top) box.top = y;
            if (x >= box.right) box.right = x + 1;
            if (y >= box.bottom) box.bottom = y + 1;
        }
    return box;
}

struct Uncovered {
    Dial dial;
    Box label;  // the white pixels' box before the cover
};

// The dial is on the screen and no white is left outside the date's box (a
// `const Uncovered*` context).
bool DialAndNoStrayWhite(const Picture& picture, const void* context) {
    const Uncovered& expected = *static_cast<const Uncovered*>(context);
    if (!DialDrawn(picture, &expected.dial)) return false;
    Box white = WhiteBox(picture);
    return white.left >= expected.label.left && white.top >= expected.label.top &&
           white.right <= expected.label.right && white.bottom <= expected.label.bottom;
}

// At 1600 x 1200 the segment is the ring of a frame's sends, smaller than the
// screen's pixels, and an expose of the whole screen, larger than the ring,
// still comes back whole, in pieces: a white window over all of it leaves no
// white outside the date's box once it goes.
TEST(SharedSegment, SmallerThanTheScreenAndAWholeExposeComesBack) {
    XServer server;
    ASSERT_TRUE(StartServer(&server, kBigWidth, kBigHeight));
    Program saver = StartProgram(server, REDCLOCK_PATH, {"/s"});
    Dial dial = DialFor(0, 0, kBigWidth, kBigHeight);
    Picture picture;
    ASSERT_TRUE(WaitForPicture(server, DialDrawn, &dial, kStartLimitMs, &picture));
    const Uncovered uncovered = {dial, WhiteBox(picture)};
    ASSERT_LT(uncovered.label.left, uncovered.label.right) << "no date's box";
    Segments segments = SharedSegmentsOf(saver.pid);
    EXPECT_EQ(segments.created, 1);
    EXPECT_LE(segments.largestBytes, 4L << 20) << "a frame's sends, not the screen";
    EXPECT_LT(segments.largestBytes, static_cast<long>(kBigWidth) * kBigHeight * 4);

    Display* display = server.display;
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    Window cover = XCreateWindow(display, DefaultRootWindow(display), 0, 0, kBigWidth, kBigHeight,
                                 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    SleepMs(300);
    XDestroyWindow(display, cover);
    XSync(display, False);
    EXPECT_TRUE(WaitForPicture(server, DialAndNoStrayWhite, &uncovered, kStartLimitMs, &picture))
        << "the expose did not come back whole";
    kill(saver.pid, SIGKILL);
    WaitExit(&saver, kEndLimitMs);
    EXPECT_EQ(ReadStderr(saver), "");
    StopServer(&server);
}

}  // namespace
