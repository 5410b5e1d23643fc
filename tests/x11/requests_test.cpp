// What the saver and the hack ask of a real X server while their frames run,
// read through xtrace (a proxy display in front of a private Xvfb that writes
// down every request): no pointer query per frame in any mode, and
// GetCursorPos still answers where the pointer is now. Time limits are
// safety limits for a hung program, never speed requirements.
#include "x11_session.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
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
    trace->proxy = StartProgram(server, "xtrace",
                                {"-n", "-k", "-d", server.name, "-D", trace->fake.name, "-o",
                                 trace->path});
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

// The requests' names in the order the proxy saw them ("PutImage",
// "ShmPutImage", "QueryPointer").
std::vector<std::string> Requests(const Trace& trace) {
    std::vector<std::string> names;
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
        names.push_back(line.substr(name, end == std::string::npos ? end : end - name));
    }
    return names;
}

// The frames after the first send the moving hands' pixels as points: a
// few PolyPoint requests each (one per colour), none at start-up.
int CountPoints(const std::vector<std::string>& names) {
    int count = 0;
    for (const std::string& name : names) count += name == "PolyPoint" ? 1 : 0;
    return count;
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
        Window host = XCreateSimpleWindow(server.display, DefaultRootWindow(server.display), 20,
                                          20, 200, 150, 0, 0, 0);
        XMapWindow(server.display, host);
        XSync(server.display, False);
        args.push_back(Decimal(host));
    }
    Program program = StartProgram(trace.fake, row.program == kHack ? REDCLOCK_HACK_PATH
                                                                    : REDCLOCK_PATH,
                                   args);
    const int kStart = 10, kPoints = 50;
    int seen = WaitForPoints(trace, kPoints, kStartLimitMs + 5000);
    kill(program.pid, row.program == kHack ? SIGTERM : SIGKILL);
    WaitExit(&program, kEndLimitMs);
    StopTrace(&trace);
    StopServer(&server);
    ASSERT_GE(seen, kPoints) << "the frames did not run through the proxy";

    std::vector<std::string> names = Requests(trace);
    int points = 0, late = 0;
    for (const std::string& name : names) {
        if (name == "PolyPoint") ++points;
        if (points >= kStart && name == "QueryPointer") ++late;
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

}  // namespace
