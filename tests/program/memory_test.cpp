// The saver where memory runs out inside a frame: this executable's own
// operator new fails the allocations a table row names (one, or every one
// from there to the end of that frame), and the run must go on. From the
// next frame on, the window must show exactly the back buffer, and the back
// buffer exactly the frame drawn afresh into a new bitmap: a log that could
// not grow, a present sent whole, a copy left for later, none may leave a
// wrong pixel behind. A few frames later the tracking is back: the frame
// names and sends what it does in a run where nothing failed.
#include "saver_fixture.h"

#include "../dib_pixels.h"
#include "face.h"
#include "frame_fraction.h"
#include "observer.h"

#include <stdlib.h>

#include <new>
#include <string>

namespace {

// The allocations to fail, counted from Arm: after `skip` let through,
// `count` of them (kToFrameEnd: all until Disarm).
constexpr long kToFrameEnd = -1;
bool g_armed = false;
long g_skip = 0, g_count = 0;
long g_seen = 0, g_failed = 0;

void Arm(long skip, long count) {
    g_seen = g_failed = 0;
    g_skip = skip;
    g_count = count;
    g_armed = true;
}

void Disarm() { g_armed = false; }

bool FailThisOne() {
    if (!g_armed) return false;
    const long n = g_seen++;
    if (n < g_skip || (g_count != kToFrameEnd && n >= g_skip + g_count)) return false;
    ++g_failed;
    return true;
}

}  // namespace

// Every block comes from malloc, so free is its match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    if (FailThisOne()) throw std::bad_alloc();
    if (void* p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// The sanitizer has its own of these, which must not meet the free below.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (FailThisOne()) return nullptr;
    return malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {

constexpr int kW = 320, kH = 240;

// Frame 0 is the first paint; each later one a tick of 100 ms and a paint.
// The clock starts two seconds before a minute, so frame 20 moves the
// minute hand.
constexpr int kFramesAfter = 4;

struct Outcome {
    long allocations;  // in the frame armed
    long failed;
    int wrongFrames;  // after it, where the window or the buffer was wrong
    std::string firstWrong;
    // The last frame's present: what the layer named and what was sent.
    testbackend::PresentReport last;
};

class MemoryTest : public SaverTest {
protected:
    Outcome RunFailing(int frame, long skip, long count, int frames = 1);
    HWND StartSaver();
    void Frame(HWND window, int f);
};

HWND MemoryTest::StartSaver() {
    SetUp();
    testbackend::SetScreenSize(kW, kH);
    testclock::SetLocalTime(2005, 1, 7, 10, 8, 58);
    return CreateSaverWindow(false);
}

// Frame f of the run, with the test's call record off: it would fail first.
void MemoryTest::Frame(HWND window, int f) {
    const layer::CallObserver observer = layer::g_callObserver;
    layer::g_callObserver = nullptr;
    if (f == 0) {
        ShowWindow(window, SW_SHOW);
    } else {
        testbackend::AdvanceClock(100);
        SaverWndProc(window, WM_TIMER, 1, 0);
    }
    UpdateWindow(window);
    layer::g_callObserver = observer;
}

// One run of the saver with the allocations of frame `frame` (and the
// `frames` - 1 after it) failed as Arm(skip, count) says (count 0: none
// fail, which counts them).
Outcome MemoryTest::RunFailing(int frame, long skip, long count, int frames) {
    Outcome run = {0, 0, 0, "", {}};
    HWND window = StartSaver();
    EXPECT_NE(window, nullptr);
    const uint32_t id = testbackend::LastLayerWindow();
    const int back = frame + frames - 1;  // the last frame without
    for (int f = 0; f <= back + kFramesAfter; ++f) {
        if (f == frame) Arm(skip, count);
        Frame(window, f);
        if (f == frame) run.allocations = g_seen;
        if (f == back) {
            run.failed = g_failed;
            Disarm();
        }
        if (f <= back) continue;
        int w = 0, h = 0;
        std::vector<uint32_t> shown;
        EXPECT_TRUE(testbackend::WindowPixels(id, &w, &h, &shown));
        const std::vector<uint32_t> buffer = ReadBitmap(g_backBitmap, kW, kH);
        const int onWindow = CountDifferences(buffer, shown);
        const int inBuffer = CountDifferences(FreshFrame(kW, kH), buffer);
        if (onWindow != 0 || inBuffer != 0) {
            if (run.wrongFrames++ == 0)
                run.firstWrong = "frame " + std::to_string(f) + ": " + std::to_string(onWindow) +
                                 " pixels on the window, " + std::to_string(inBuffer) +
                                 " in the buffer";
        }
    }
    run.last = testbackend::LastPresent(id);
    ReleaseBackBuffer();
    TearDown();
    return run;
}

struct Case {
    const char* what;
    int frame;
    bool toFrameEnd;  // every allocation from the one failed on, else that one
    int frames;       // how many frames memory stays gone (with toFrameEnd)
};

const Case kCases[] = {
    // The first paint: every log, scratch and the copy's first sends grow.
    {"first frame, one allocation", 0, false, 1},
    {"first frame, memory gone from there on", 0, true, 1},
    // No memory from there until the second frame has ended as well.
    {"first frame, memory gone for two frames", 0, true, 2},
    // The second: the first repetition of a stale log, the first settle.
    {"second frame, one allocation", 1, false, 1},
    {"second frame, memory gone from there on", 1, true, 1},
    // A new second: the second hand and the copy's dots.
    {"third frame, one allocation", 2, false, 1},
    {"third frame, memory gone from there on", 2, true, 1},
    // The minute hand moves.
    {"minute turns, one allocation", 20, false, 1},
    {"minute turns, memory gone from there on", 20, true, 1},
    // Three frames on end: the bitmap stopped logging and no copy is sent.
    {"minute turns, memory gone for three frames", 20, true, 3},
};

// Every allocation of the frame, failed in turn: the saver goes on (an
// abort ends the test binary), and from the next frame on every pixel is
// right.
TEST_F(MemoryTest, FailedAllocationInAFrameLeavesTheNextFramesRight) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Outcome counted = RunFailing(c.frame, 0, 0, c.frames);
        ASSERT_EQ(counted.wrongFrames, 0) << counted.firstWrong;
        ASSERT_GT(counted.allocations, 0) << "the frame allocates nothing to fail";
        // Until the first run in which nothing failed: the count may be
        // lower than the first run's, whose caches were still empty.
        long runsFailing = 0;
        for (long skip = 0; skip < counted.allocations; ++skip) {
            const Outcome run = RunFailing(c.frame, skip, c.toFrameEnd ? kToFrameEnd : 1, c.frames);
            if (run.failed == 0) break;
            ++runsFailing;
            EXPECT_EQ(run.wrongFrames, 0) << "allocation " << skip << " failed; " << run.firstWrong;
            // The tracking is back: the last frame names and sends what it
            // does in a run where nothing failed.
            EXPECT_TRUE(run.last.hinted) << "allocation " << skip;
            EXPECT_EQ(run.last.namedPixels, counted.last.namedPixels) << "allocation " << skip;
            EXPECT_EQ(run.last.SentPixels(), counted.last.SentPixels()) << "allocation " << skip;
        }
        EXPECT_GT(runsFailing, 0);
    }
}

// Once the logs and the scratch have grown to what the clock needs, a frame
// asks the allocator for nothing: then none of the growth above can fail in
// the steady state. A minute of frames to grow, then a minute counted.
TEST_F(MemoryTest, SteadyFramesAllocateNothing) {
    constexpr int kWarmFrames = 600, kCountedFrames = 600;
    HWND window = StartSaver();
    ASSERT_NE(window, nullptr);
    int f = 0;
    for (; f < kWarmFrames; ++f) Frame(window, f);
    long allocations = 0;
    for (; f < kWarmFrames + kCountedFrames; ++f) {
        Arm(0, 0);
        Frame(window, f);
        Disarm();
        allocations += g_seen;
    }
    EXPECT_EQ(allocations, 0);
    ReleaseBackBuffer();
}

}  // namespace
