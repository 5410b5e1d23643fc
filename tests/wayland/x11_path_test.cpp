// Where the saver runs on X11 although it could look for a compositor: no
// WAYLAND_DISPLAY, one that names no compositor, REDCLOCK_BACKEND=x11 beside
// a running sway, and the preview (/p ID, an X window's id) beside a running
// sway. Each run has a private Xvfb; the dial must show there (read with
// ImageMagick's import) and, where sway runs, not on sway's output.
#include "wayland_session.h"

// GoogleTest (through the session's header) first: Xlib's macros break it.
#include <X11/Xlib.h>

#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const uint32_t kRed = 0xFF0000;

struct XServer {
    Program process;
    std::string name;  // ":N"
    Display* display = nullptr;
};

// Xvfb with a black root; -displayfd gives the number it took.
bool StartXvfb(XServer* server, int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-br",
               "-noreset", "-displayfd", fd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    server->process.pid = pid;
    char text[32] = {0};
    struct pollfd ready = {fds[0], POLLIN, 0};
    if (pid > 0 && poll(&ready, 1, kCompositorStartLimitMs) > 0) {
        ssize_t n = read(fds[0], text, sizeof text - 1);
        if (n < 0) text[0] = 0;
    }
    close(fds[0]);
    if (text[0] < '0' || text[0] > '9') return false;
    server->name = ":" + std::to_string(atoi(text));
    server->display = XOpenDisplay(server->name.c_str());
    return server->display != nullptr;
}

void StopXvfb(XServer* server) {
    if (server->display) XCloseDisplay(server->display);
    server->display = nullptr;
    if (server->process.pid > 0) {
        kill(server->process.pid, SIGTERM);
        WaitExit(&server->process, kStopLimitMs);
    }
}

// The points of the dial for a client area of width x height at (x, y) of
// the picture (every 5 degrees, within a pixel) that are red: most of them,
// since the date label covers a few.
bool DialIn(const Picture& picture, int x0, int y0, int width, int height) {
    int cx = x0 + width / 2, cy = y0 + height / 2;
    int radius = (width < height ? width : height) / 2 - 10;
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

int RedPixels(const Picture& picture) {
    int count = 0;
    for (uint32_t pixel : picture.pixels) count += pixel == kRed;
    return count;
}

// The X screen through ImageMagick's import.
bool GrabX(const Compositor& folders, const XServer& server, Picture* picture) {
    std::string path = folders.runtimeDir + "/x.png";
    bool ok =
        RunTool(folders, {"import", "-window", "root", path}, {{"DISPLAY", server.name}}) == 0 &&
        ReadPng(path, picture);
    unlink(path.c_str());
    return ok;
}

enum class Peer { Nothing, Sway };

struct PathCase {
    const char* name;
    Peer peer;
    Environment environment;  // over the run's own
    bool preview;             // /p with an X window's id, else /s
};

// clang-format off
const PathCase kPathCases[] = {
    // No WAYLAND_DISPLAY at all.
    {"no_wayland_display", Peer::Nothing, {{"WAYLAND_DISPLAY", ""}}, false},
    // A name with no compositor behind it.
    {"no_compositor", Peer::Nothing, {{"WAYLAND_DISPLAY", "wayland-nobody-listens"}}, false},
    // A compositor answers, but the variable asks for X11.
    {"forced_x11", Peer::Sway, {{"REDCLOCK_BACKEND", "x11"}}, false},
    // A preview's parent is an X window, whatever else is there.
    {"preview", Peer::Sway, {}, true},
};
// clang-format on

void PrintTo(const PathCase& row, std::ostream* out) { *out << row.name; }

class X11Path : public testing::TestWithParam<PathCase> {};

TEST_P(X11Path, DrawsOnXvfb) {
    const PathCase& row = GetParam();
    const int width = 640, height = 480;
    XServer x;
    ASSERT_TRUE(StartXvfb(&x, width, height));
    Compositor compositor;
    if (row.peer == Peer::Sway)
        ASSERT_TRUE(StartSway(&compositor, 800, 600));
    else
        ASSERT_TRUE(NoCompositor(&compositor));
    Environment environment = {{"DISPLAY", x.name}};
    environment.insert(environment.end(), row.environment.begin(), row.environment.end());
    std::vector<std::string> args = {"/s"};
    int left = 0, top = 0, inside = width, tall = height;
    if (row.preview) {
        // The parent: a 320 x 240 window at (100, 50) of the root.
        left = 100, top = 50, inside = 320, tall = 240;
        Window parent = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), left, top,
                                            static_cast<unsigned>(inside),
                                            static_cast<unsigned>(tall), 0, 0, 0);
        XMapWindow(x.display, parent);
        XSync(x.display, False);
        args = {"/p", std::to_string(parent)};
    }
    Program saver = StartClient(compositor, REDCLOCK_PATH, args, environment);
    Picture picture;
    bool drawn = false;
    for (uint64_t until = NowMs() + kStartLimitMs; !drawn && NowMs() < until; SleepMs(100))
        drawn = GrabX(compositor, x, &picture) && DialIn(picture, left, top, inside, tall);
    EXPECT_TRUE(drawn) << "no dial on the X screen; the saver's stderr:\n"
                       << ReadFile(saver.stderrPath);
    if (row.peer == Peer::Sway) {
        Picture output;
        ASSERT_TRUE(Screenshot(compositor, &output));
        EXPECT_EQ(RedPixels(output), 0) << "the saver drew on sway's output too";
    }
    if (row.preview) {
        kill(saver.pid, SIGTERM);
    } else {
        EXPECT_EQ(RunTool(compositor, {"xdotool", "key", "a"}, {{"DISPLAY", x.name}}), 0);
    }
    EXPECT_EQ(WaitExit(&saver, kEndLimitMs), 0);
    StopCompositor(&compositor);
    StopXvfb(&x);
}

INSTANTIATE_TEST_SUITE_P(Cases, X11Path, testing::ValuesIn(kPathCases),
                         testing::PrintToStringParamName());

}  // namespace
