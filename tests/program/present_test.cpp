// What the window shows while the layer sends only what changed: after every
// frame, at random times and with random parts of the window exposed (their
// pixels garbled, as a display without backing store leaves them), the window
// shows exactly what copying every pixel of each paint's rectangle would have
// left (the back buffer, after a whole repaint), and the back buffer is
// exactly the frame drawn afresh into a new bitmap.
#include "saver_fixture.h"

#include "../dib_pixels.h"

#include <string.h>

#include <random>
#include <string>

#include "backend.h"
#include "face.h"
#include "face_record.h"
#include "frame_fraction.h"

namespace {

class PresentTest : public SaverTest {};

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

// clang-format off
const RandomRun kRuns[] = {
    {"small screen", 320, 240, 1},
    {"wide screen", 800, 450, 7},
    {"tall screen", 300, 500, 42},
};
// clang-format on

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

// What a present must name and send, from the frame's own calls: each
// drawn alone into a bitmap of its own, on black, as the frame draws it.
struct FrameCalls {
    FaceRecording recording;
    int width, height;
};

// The calls of the frame for the time the program just sampled.
FrameCalls RecordFrame(int width, int height) {
    FrameCalls calls = {};
    calls.width = width;
    calls.height = height;
    LocalTime time;
    EXPECT_TRUE(SampleLocalTime(&time));
    DrawClockFace(RecordingSurface(&calls.recording), time, TenthsToFraction(g_tenthTicks), width,
                  height);
    EXPECT_LE(calls.recording.count, 64);
    return calls;
}

int64_t CountLit(const std::vector<uint32_t>& pixels) {
    int64_t lit = 0;
    for (uint32_t p : pixels) lit += p != 0;
    return lit;
}

// The pixels call `i` of the recording lights on black: an ellipse, a line
// (a LineTo, from the MoveToEx before it), or a text's glyphs.
int64_t CallPixels(const FrameCalls& calls, int i) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, calls.width, calls.height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    FrameObjects objects = BeginFrameObjects(dc, calls.width, calls.height);
    FaceSurface surface = DeviceSurface(dc);
    const FaceCall& c = calls.recording.calls[i];
    if (c.kind == kFaceEllipse) surface.ellipse(surface.context, c.a, c.b, c.c, c.d);
    if (c.kind == kFaceLineTo && i > 0) {
        const FaceCall& from = calls.recording.calls[i - 1];
        surface.moveTo(surface.context, from.a, from.b);
        surface.lineTo(surface.context, c.a, c.b);
    }
    if (c.kind == kFaceTextOut) surface.textOut(surface.context, c.a, c.b, c.bytes, c.count);
    EndFrameObjects(dc, objects);
    SelectObject(dc, previous);
    DeleteDC(dc);
    int64_t lit = CountLit(ReadBitmap(bitmap, calls.width, calls.height));
    DeleteObject(bitmap);
    return lit;
}

bool SameCall(const FaceCall& a, const FaceCall& b) {
    return a.kind == b.kind && a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d &&
           a.count == b.count && memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// A text's whole opaque box: its glyphs' cells, eight columns a byte and
// sixteen rows.
int64_t TextBox(const FaceCall& c) { return int64_t{8} * c.count * 16; }

// Every pixel a frame's present may name after `before`: both positions of
// each call that changed (a line whose ends moved: the second hand, and a
// kite's as the minutes go on).
int64_t ChangedPixels(const FrameCalls& before, const FrameCalls& after) {
    EXPECT_EQ(before.recording.count, after.recording.count);
    int64_t pixels = 0;
    for (int i = 0; i < after.recording.count && i < before.recording.count; ++i) {
        const FaceCall& a = before.recording.calls[i];
        const FaceCall& b = after.recording.calls[i];
        bool same = SameCall(a, b) &&
                    (b.kind != kFaceLineTo ||
                     SameCall(before.recording.calls[i - 1], after.recording.calls[i - 1]));
        if (same || b.kind == kFaceMoveTo) continue;
        pixels += b.kind == kFaceTextOut ? TextBox(a) + TextBox(b)
                                         : CallPixels(before, i) + CallPixels(after, i);
    }
    return pixels;
}

// Every pixel a first frame may name or send from the bitmap: each call's
// own (overlaps counted again), and a text's whole box.
int64_t FramePixels(const FrameCalls& calls) {
    int64_t pixels = 0;
    for (int i = 0; i < calls.recording.count; ++i) {
        const FaceCall& c = calls.recording.calls[i];
        pixels += c.kind == kFaceTextOut ? TextBox(c) : CallPixels(calls, i);
    }
    return pixels;
}

struct CostRun {
    const char* what;
    int width, height;
    bool fromMarks;  // the date's box lies over no line: the first frame goes from the marks
};

// clang-format off
const CostRun kCostRuns[] = {
    {"full HD", 1920, 1080, true},
    // A screen whose 64th is fewer pixels than a frame's marks.
    {"preview size", 152, 112, false},
    {"small screen", 320, 240, false},
};
// clang-format on

// The clock's frames cost what changed, not the window's size. The first
// frame names and sends from the bitmap at most what its calls drew, and
// fills the rest, never shown, with the one colour the frame has there;
// every later one names at most both positions of the calls that changed
// (the second hand, now and then a kite: the dial, the ticks and the date
// repeat the previous frame's) and sends at most the pixels that differ
// from the previous frame. A repaint of the same frame names and sends
// nothing.
TEST_F(PresentTest, FramesNameAndSendOnlyWhatChanged) {
    for (const CostRun& run : kCostRuns) {
        SCOPED_TRACE(run.what);
        SetUp();
        testbackend::SetScreenSize(run.width, run.height);
        testclock::SetLocalTime(2005, 1, 7, 10, 8, 58);
        HWND window = CreateSaverWindow(false);
        ASSERT_NE(window, nullptr);
        uint32_t id = testbackend::LastLayerWindow();
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        FrameCalls calls = RecordFrame(run.width, run.height);
        const int64_t drawn = FramePixels(calls), area = int64_t{run.width} * run.height;
        testbackend::PresentReport first = testbackend::LastPresent(id);
        EXPECT_LE(first.namedPixels, drawn) << "the first frame";
        // Sent from the marks, its lines not yet in the bitmap: one-row
        // fills, and puts of the rows a text wrote. (Where the text lies
        // over a line the bitmap is written first, and the pieces go in
        // boxes around them.)
        if (run.fromMarks) {
            EXPECT_TRUE(first.valued) << "the first frame";
            EXPECT_LE(first.putPixels + first.points, drawn) << "the first frame";
        }
        EXPECT_LE(first.fillPixels, area + drawn) << "the first frame";
        EXPECT_GT(first.SentPixels(), 0) << "the first frame";
        std::vector<uint32_t> before = FreshFrame(run.width, run.height);
        for (int frame = 0; frame < 12; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            testbackend::AdvanceClock(100);
            SaverWndProc(window, WM_TIMER, 1, 0);
            UpdateWindow(window);
            FrameCalls next = RecordFrame(run.width, run.height);
            std::vector<uint32_t> after = FreshFrame(run.width, run.height);
            const int64_t changed = CountDifferences(before, after);
            testbackend::PresentReport r = testbackend::LastPresent(id);
            EXPECT_TRUE(r.hinted);
            EXPECT_FALSE(r.overUniform);
            EXPECT_LE(r.namedPixels, ChangedPixels(calls, next));
            EXPECT_LE(r.SentPixels(), changed);
            if (changed > 0) {
                EXPECT_GT(r.SentPixels(), 0);
            }
            calls = next;
            before = after;
        }
        // The same frame again, painted whole.
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        testbackend::PresentReport again = testbackend::LastPresent(id);
        EXPECT_EQ(0, again.namedPixels) << "a repaint";
        EXPECT_EQ(0, again.SentPixels()) << "a repaint";
        ReleaseBackBuffer();
        TearDown();
    }
}

}  // namespace
