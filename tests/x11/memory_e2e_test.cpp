// The hack on the root window and the saver full screen, each started with
// its address space held (prlimit --as) at steps just under what it takes
// when free: somewhere there a frame's growth or a tile's page finds no
// memory. Whatever the limit, the process either goes on drawing the clock
// (and ends on the host's SIGTERM as a free run does), or ends with exit
// code 1 and a line saying why; never by a signal of its own (an abort, and
// a core). Some limit in the range must end a run for want
// of memory, or the range missed what it is for.
#include "face_checks.h"
#include "x11_session.h"

#include <signal.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
// The limits tried: the free run's peak less 0, 1, ... steps.
constexpr long kStepBytes = 128 * 1024;
constexpr int kSteps = 24;
// How long a run is watched before it counts as going on.
constexpr int kWatchMs = 1200;

struct MemoryCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
};

const MemoryCase kCases[] = {
    // The hack as xscreensaver starts it on a screen of its own.
    {"hack_root", REDCLOCK_HACK_PATH, {"-root"}},
    // The Windows-style saver, full screen.
    {"saver_full_screen", REDCLOCK_PATH, {"/s"}},
};

// The process's peak address space in bytes; 0 where it cannot be read.
long PeakBytes(pid_t pid) {
    FILE* file = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!file) return 0;
    char line[256];
    long kib = 0;
    while (fgets(line, sizeof line, file))
        if (sscanf(line, "VmPeak: %ld kB", &kib) == 1) break;
    fclose(file);
    return kib * 1024;
}

// Ends a run that goes on as a host does, with SIGTERM: its exit status (a
// death by the signal, which the hack takes as its end, is 128 + SIGTERM).
int EndRun(Program* program) {
    int code = 0;
    if (!StillRunning(program, &code)) return code;
    kill(program->pid, SIGTERM);
    return WaitExit(program, kEndLimitMs);
}

class MemoryLimit : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryLimit, GoesOnOrEndsWithOneAndALine) {
    const MemoryCase& c = GetParam();
    XServer server;
    ASSERT_TRUE(StartServer(&server, kWidth, kHeight));
    const Dial dial = DialFor(0, 0, kWidth, kHeight);

    // Free: the clock comes up, and its peak is the top of the range.
    Program free = StartProgram(server, c.program, c.args);
    Picture last;
    ASSERT_TRUE(WaitForPicture(server, DialDrawn, &dial, kStartLimitMs, &last));
    const long peak = PeakBytes(free.pid);
    const int freeEnd = EndRun(&free);
    EXPECT_TRUE(freeEnd == 0 || freeEnd == 128 + SIGTERM) << freeEnd;
    ASSERT_GT(peak, kSteps * kStepBytes);

    int outOfMemory = 0, wentOn = 0;
    for (int step = 0; step < kSteps; ++step) {
        const long limit = peak - step * kStepBytes;
        SCOPED_TRACE(testing::Message() << "address space " << limit / 1024 << " KiB");
        std::vector<std::string> args = {"--as=" + std::to_string(limit), "--core=0", "--",
                                         c.program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Program run = StartProgram(server, "prlimit", args);
        SleepMs(kWatchMs);
        int code = 0;
        if (StillRunning(&run, &code)) {
            // Going on: the clock is on the screen, and the host's signal
            // ends it as it ends a run with memory to spare.
            ++wentOn;
            EXPECT_TRUE(WaitForPicture(server, DialDrawn, &dial, kStartLimitMs, &last));
            EXPECT_EQ(EndRun(&run), freeEnd);
            continue;
        }
        const std::string err = ReadStderr(run);
        EXPECT_EQ(code, 1) << err;
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        if (err.find("out of memory") != std::string::npos) ++outOfMemory;
    }
    printf("%s: peak %ld KiB; of %d limits %d went on, %d ran out of memory\n", c.name, peak / 1024,
           kSteps, wentOn, outOfMemory);
    EXPECT_GT(outOfMemory, 0) << "no limit in the range ran out of memory";
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Programs, MemoryLimit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
