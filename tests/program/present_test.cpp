// What the window shows while the layer sends only what changed: after every
// frame, at random times and with random parts of the window exposed (their
// pixels garbled, as a display without backing store leaves them), the window
// shows exactly what copying every pixel of each paint's rectangle would have
// left (the back buffer, after a whole repaint), and the back buffer is
// exactly the frame drawn afresh into a new bitmap.
#include "saver_fixture.h"

#include "../dib_pixels.h"

#include <random>

#include "backend.h"
#include "face.h"
#include "frame_fraction.h"

namespace {

class PresentTest : public SaverTest {};

std::vector<uint32_t> ReadBitmap(HBITMAP bitmap, int width, int height) {
    HDC screen = GetDC(nullptr);
    std::vector<uint32_t> pixels = DibPixels(screen, bitmap, width, height);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The frame for the time the program just sampled and its tick count, drawn
// into a bitmap with no history.
std::vector<uint32_t> FreshFrame(int width, int height) {
    LocalTime time;
    EXPECT_TRUE(SampleLocalTime(&time));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    FrameObjects objects = BeginFrameObjects(dc, width, height);
    DrawClockFace(DeviceSurface(dc), time, TenthsToFraction(g_tenthTicks), g_clientWidth,
                  g_clientHeight);
    EndFrameObjects(dc, objects);
    SelectObject(dc, previous);
    DeleteDC(dc);
    std::vector<uint32_t> pixels = ReadBitmap(bitmap, width, height);
    DeleteObject(bitmap);
    return pixels;
}

int CountDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

RECT RandomRect(std::mt19937* random, int width, int height) {
    std::uniform_int_distribution<int> x(0, width - 1), y(0, height - 1);
    int x0 = x(*random), x1 = x(*random), y0 = y(*random), y1 = y(*random);
    return RECT{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
}

struct RandomRun {
    const char* what;
    int width, height;
    unsigned seed;
};

const RandomRun kRuns[] = {
    {"small screen", 320, 240, 1},
    {"wide screen", 800, 450, 7},
    {"tall screen", 300, 500, 42},
};

TEST_F(PresentTest, WindowShowsTheBackBufferAfterEveryFrame) {
    for (const RandomRun& run : kRuns) {
        SCOPED_TRACE(run.what);
        SetUp();
        testbackend::SetScreenSize(run.width, run.height);
        testbackend::SetExposeLosesPixels(true);
        // Two seconds before a minute boundary: the run crosses it, and many
        // second boundaries with it.
        testclock::SetLocalTime(2005, 1, 7, 10, 8, 58);
        HWND window = CreateSaverWindow(false);
        ASSERT_NE(window, nullptr);
        uint32_t id = testbackend::LastLayerWindow();
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        std::mt19937 random(run.seed);
        std::uniform_int_distribution<int> pause(0, 700), ticks(0, 3), coin(0, 3);
        // What a copy of every pixel inside each paint's rectangle would
        // have left on the window.
        std::vector<uint32_t> expected = ReadBitmap(g_backBitmap, run.width, run.height);
        for (int frame = 0; frame < 60; ++frame) {
            testbackend::AdvanceClock(static_cast<uint64_t>(pause(random)));
            int tickCount = ticks(random);
            for (int i = 0; i < tickCount; ++i) SaverWndProc(window, WM_TIMER, 1, 0);
            RECT painted = {0, 0, run.width, run.height};
            // An expose alone repaints only its part (the bounding box of the
            // update region); with a tick, everything.
            int exposes = coin(random) == 0 ? 2 : (coin(random) == 0 ? 1 : 0);
            if (tickCount == 0 && exposes == 0) exposes = 1;
            for (int i = 0; i < exposes; ++i) {
                RECT lost = RandomRect(&random, run.width, run.height);
                testbackend::LoseWindowPixels(id, lost);
                layer::AddUpdateRect(id, lost);
                if (tickCount > 0) continue;
                painted = i == 0 ? lost
                                 : RECT{std::min(painted.left, lost.left),
                                        std::min(painted.top, lost.top),
                                        std::max(painted.right, lost.right),
                                        std::max(painted.bottom, lost.bottom)};
            }
            UpdateWindow(window);
            int w = 0, h = 0;
            std::vector<uint32_t> shown;
            ASSERT_TRUE(testbackend::WindowPixels(id, &w, &h, &shown));
            std::vector<uint32_t> back = ReadBitmap(g_backBitmap, run.width, run.height);
            for (int y = painted.top; y < painted.bottom; ++y)
                for (int x = painted.left; x < painted.right; ++x)
                    expected[static_cast<size_t>(y) * run.width + x] =
                        back[static_cast<size_t>(y) * run.width + x];
            ASSERT_EQ(0, CountDifferences(expected, shown))
                << "frame " << frame << ", " << tickCount << " ticks, " << exposes << " exposes";
            if (tickCount > 0) {
                ASSERT_EQ(0, CountDifferences(back, shown)) << "frame " << frame;
            }
            ASSERT_EQ(0, CountDifferences(FreshFrame(run.width, run.height), back))
                << "frame " << frame;
        }
        LocalTime end;
        ASSERT_TRUE(SampleLocalTime(&end));
        EXPECT_EQ(10, end.tm_hour);
        EXPECT_GE(end.tm_min, 9) << "the run crossed the minute";
        ReleaseBackBuffer();
        TearDown();
    }
}

TEST_F(PresentTest, SteadyFramesSendLittle) {
    // A second hand moving on a still dial: after the first frames, each
    // frame sends a few rectangles along the hand, never the whole window.
    testbackend::SetScreenSize(1920, 1080);
    HWND window = CreateSaverWindow(false);
    uint32_t id = testbackend::LastLayerWindow();
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    testbackend::AdvanceClock(100);
    SaverWndProc(window, WM_TIMER, 1, 0);
    UpdateWindow(window);
    for (int frame = 0; frame < 5; ++frame) {
        int before = testbackend::SendCount(id);
        testbackend::AdvanceClock(100);
        SaverWndProc(window, WM_TIMER, 1, 0);
        UpdateWindow(window);
        int sent = testbackend::SendCount(id) - before;
        EXPECT_GT(sent, 0) << "the second hand moved";
        EXPECT_LT(sent, 200) << "a few rectangles, frame " << frame;
    }
    ReleaseBackBuffer();
}

}  // namespace
