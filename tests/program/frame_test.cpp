// The frame cycle on the test backend: the calls of one frame, the sub-second
// counter, the drawing objects across frames and the preview's buffer.
#include "saver_fixture.h"

#include <limits.h>

#include "face_record.h"
#include "frame_fraction.h"

namespace {

const uint32_t kRed = 0x00FF0000;
const uint32_t kWhite = 0x00FFFFFF;

class FrameTest : public SaverTest {};

// The second hand's tip as the face would draw it for this time and count.
POINT ExpectedTip(int w, int h, const LocalTime& time, double ticks) {
    static FaceRecording recording;
    DrawClockFace(RecordingSurface(&recording), time, TenthsToFraction(ticks), w, h);
    return POINT{recording.calls[25].a, recording.calls[25].b};
}

// The second hand's tip in the last frame drawn (the 13th MoveToEx).
POINT DrawnTip() {
    std::vector<testbackend::CallRecord> moves = Named("MoveToEx");
    EXPECT_GE(moves.size(), 13u);
    const testbackend::CallRecord& tip = moves[moves.size() - 9];
    return POINT{static_cast<LONG>(tip.args[1]), static_cast<LONG>(tip.args[2])};
}

LocalTime At(int minute, int second) {
    LocalTime t;
    memset(&t, 0, sizeof t);
    t.tm_year = 105;
    t.tm_mon = 0;
    t.tm_mday = 7;
    t.tm_hour = 10;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// A shown window with its whole client area to repaint, painted now: the
// paint DC is clipped to the update region, so only then do pixels arrive.
void ShowAndPaint(HWND window) {
    ShowWindow(window, SW_SHOW);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

void Paint(HWND window, int minute, int second) {
    testclock::SetLocalTime(2005, 1, 7, 10, minute, second);
    testbackend::ClearCalls();
    PaintFrame(window);
}

TEST_F(FrameTest, CreateBackBufferCallsInOrder) {
    testbackend::SetScreenSize(1024, 768);
    HWND window = CreateSaverWindow(false);
    ASSERT_NE(window, nullptr);
    std::vector<std::string> names =
        NamesWithout({"DefWindowProcA", "LoadCursorA", "RegisterClassA"});
    const std::vector<std::string> kExpected = {
        "ShowCursor",
        "WINNLSEnableIME",  // the full-screen start, before the window
        "GetSystemMetrics",
        "GetSystemMetrics",  // the window's size, by WinMain's own code
        "CreateWindowExA",
        "GetCursorPos",  // creation records the cursor first
        "GetSystemMetrics",
        "GetSystemMetrics",
        "GetDC",
        "CreateCompatibleDC",
        "CreateCompatibleBitmap",
        "SelectObject",
        "PatBlt",
        "GetClientRect",
        "ReleaseDC",
        "SetTimer"};
    EXPECT_EQ(names, kExpected);

    std::vector<testbackend::CallRecord> dc = Named("GetDC");
    ASSERT_EQ(dc.size(), 1u);
    EXPECT_EQ(dc[0].args[0], Value(window));
    // The bitmap is compatible with the window's DC, not the new memory DC.
    std::vector<testbackend::CallRecord> bitmap = Named("CreateCompatibleBitmap");
    EXPECT_EQ(bitmap[0].args,
              (std::vector<int64_t>{Named("CreateCompatibleDC")[0].args[0], 1024, 768}));
    EXPECT_EQ(Named("PatBlt")[0].args,
              (std::vector<int64_t>{Value(g_backDC), 0, 0, 1024, 768, PATCOPY}));
    EXPECT_EQ(Named("SetTimer")[0].args, (std::vector<int64_t>{Value(window), 1, 100, 0}));
    EXPECT_EQ(g_clientWidth, 1024);
    EXPECT_EQ(g_clientHeight, 768);
}

TEST_F(FrameTest, OneFrameCallsInOrderWithTheirArguments) {
    HWND window = CreateSaverWindow(false);
    ShowWindow(window, SW_SHOW);  // a hidden window is never painted
    InvalidateRect(window, nullptr, TRUE);
    testbackend::ClearCalls();
    UpdateWindow(window);

    std::vector<std::string> expected = {
        "BeginPaint",   "DefWindowProcA", "CreatePen",      "SelectObject", "GetStockObject",
        "SelectObject", "PatBlt",         "GetStockObject", "SelectObject", "Ellipse"};
    for (int i = 0; i < 21; ++i) {
        expected.push_back("MoveToEx");
        expected.push_back("LineTo");
    }
    for (const char* name :
         {"TextOutA", "BitBlt", "SelectObject", "SelectObject", "DeleteObject", "EndPaint"}) {
        expected.push_back(name);
    }
    EXPECT_EQ(NamesWithout({"UpdateWindow", "time", "localtime", "wsprintfA"}), expected);

    // The erase request went to the default handling.
    EXPECT_EQ(Named("DefWindowProcA")[0].args[1], WM_ERASEBKGND);
    EXPECT_EQ(Named("CreatePen")[0].args, (std::vector<int64_t>{PS_SOLID, 1, 0x000000FF}));
    std::vector<testbackend::CallRecord> stock = Named("GetStockObject");
    EXPECT_EQ(stock[0].args[0], BLACK_BRUSH);
    EXPECT_EQ(stock[1].args[0], NULL_BRUSH);
    std::vector<testbackend::CallRecord> selects = Named("SelectObject");
    ASSERT_EQ(selects.size(), 5u);
    int64_t back = Value(g_backDC);
    for (const auto& s : selects) EXPECT_EQ(s.args[0], back);
    int64_t pen = selects[0].args[1];
    // What the frame puts back is what a new DC holds: the white brush, then
    // the black pen; then the frame pen goes.
    EXPECT_EQ(selects[3].args[1], Value(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(selects[4].args[1], Value(GetStockObject(BLACK_PEN)));
    EXPECT_EQ(Named("DeleteObject")[0].args[0], pen);
    EXPECT_EQ(Named("PatBlt")[0].args, (std::vector<int64_t>{back, 0, 0, 1024, 768, PATCOPY}));
    std::vector<int64_t> blt = Named("BitBlt")[0].args;
    EXPECT_EQ(blt[1], 0);
    EXPECT_EQ(blt[3], 1024);
    EXPECT_EQ(blt[4], 768);
    EXPECT_EQ(blt[5], back);
    EXPECT_EQ(blt[8], SRCCOPY);
    // The face was laid out for the client area.
    EXPECT_EQ(Named("Ellipse")[0].args, (std::vector<int64_t>{back, 138, 10, 886, 758}));
}

TEST_F(FrameTest, SubSecondCounter) {
    testbackend::SetScreenSize(1024, 768);
    HWND window = CreateSaverWindow(false);
    struct Step {
        const char* comment;
        int ticksBefore;  // timer messages handled since the previous frame
        int minute;       // the sample's time: 10:minute:second
        int second;
        double counterAfter;
        double fractionDrawn;  // in tick counts, as the face receives it / 10
    };
    // clang-format off
    const Step kSteps[] = {
        {"first frame: nothing counted", 0, 8, 30, 0, 0},
        {"three ticks in the same second", 3, 8, 30, 3, 3},
        {"six", 3, 8, 30, 6, 6},
        {"seven", 1, 8, 30, 7, 7},
        {"ten: 1.0, nothing clamps", 3, 8, 30, 10, 10},
        {"eleven: 1.1", 1, 8, 30, 11, 11},
        {"a new second resets, although its tick was counted", 1, 8, 31, 0, 0},
        {"the next tick in that second draws 0.1", 1, 8, 31, 1, 1},
        {"a frame no tick caused keeps the count", 0, 8, 31, 1, 1},
        {"several ticks, then a new second: 0 again", 4, 8, 32, 0, 0},
        {"the last second of the minute", 3, 8, 59, 0, 0},
        {"a tick in it", 1, 8, 59, 1, 1},
        {"the minute turns: 59 to 0 is a new second too", 2, 9, 0, 0, 0},
        {"and counts on from there", 1, 9, 0, 1, 1},
    };
    // clang-format on
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.comment);
        for (int i = 0; i < step.ticksBefore; ++i) SaverWndProc(window, WM_TIMER, 1, 0);
        Paint(window, step.minute, step.second);
        EXPECT_EQ(g_tenthTicks, step.counterAfter);
        EXPECT_EQ(g_lastSecond, step.second);
        POINT expected = ExpectedTip(1024, 768, At(step.minute, step.second), step.fractionDrawn);
        POINT drawn = DrawnTip();
        EXPECT_EQ(drawn.x, expected.x);
        EXPECT_EQ(drawn.y, expected.y);
    }
}

TEST_F(FrameTest, SameSecondAfterAMinuteCarriesEveryTick) {
    HWND window = CreateSaverWindow(false);
    Paint(window, 8, 30);
    for (int i = 0; i < 600; ++i) SaverWndProc(window, WM_TIMER, 1, 0);
    Paint(window, 9, 30);  // a minute on, the same seconds value
    EXPECT_EQ(g_tenthTicks, 600.0);
    POINT expected = ExpectedTip(1024, 768, At(9, 30), 600);
    EXPECT_EQ(DrawnTip().x, expected.x);
    EXPECT_EQ(DrawnTip().y, expected.y);
}

TEST_F(FrameTest, ObjectsAreBackToTheDefaultsAfterManyFrames) {
    HWND window = CreateSaverWindow(false);
    PaintFrame(window);
    int live = testbackend::LiveGdiObjectCount();
    for (int i = 0; i < 200; ++i) {
        SaverWndProc(window, WM_TIMER, 1, 0);
        PaintFrame(window);
        ASSERT_EQ(testbackend::LiveGdiObjectCount(), live) << "frame " << i;
    }
    // The DC holds its default pen and brush between frames.
    HGDIOBJ pen = SelectObject(g_backDC, GetStockObject(WHITE_PEN));
    HGDIOBJ brush = SelectObject(g_backDC, GetStockObject(GRAY_BRUSH));
    EXPECT_EQ(pen, GetStockObject(BLACK_PEN));
    EXPECT_EQ(brush, GetStockObject(WHITE_BRUSH));
    SelectObject(g_backDC, pen);
    SelectObject(g_backDC, brush);
    // Releasing the buffer gives back the DC and the bitmap.
    ReleaseBackBuffer();
    EXPECT_EQ(testbackend::LiveGdiObjectCount(), live - 2);
}

TEST_F(FrameTest, PreviewUsesAScreenSizedBufferAndTheClientLayout) {
    testbackend::SetScreenSize(1024, 768);
    uint32_t parent = AddParent(300, 200, 452, 312);  // 152 x 112
    HWND window = CreateSaverWindow(true, parent);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(g_clientWidth, 152);
    EXPECT_EQ(g_clientHeight, 112);
    std::vector<int64_t> bitmap = Named("CreateCompatibleBitmap")[0].args;
    EXPECT_EQ(bitmap[1], 1024);
    EXPECT_EQ(bitmap[2], 768);
    testclock::SetLocalTime(2009, 6, 5, 15, 45, 10);
    testbackend::ClearCalls();
    ShowAndPaint(window);
    EXPECT_EQ(Named("PatBlt")[0].args[3], 1024);
    EXPECT_EQ(Named("PatBlt")[0].args[4], 768);
    EXPECT_EQ(Named("BitBlt")[0].args[3], 1024);
    EXPECT_EQ(Named("BitBlt")[0].args[4], 768);
    EXPECT_EQ(Named("Ellipse")[0].args, (std::vector<int64_t>{Value(g_backDC), 30, 10, 122, 102}));
    // Only the top-left 152 x 112 of the buffer reaches the window.
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t id = static_cast<uint32_t>(Value(window));
    ASSERT_TRUE(testbackend::WindowPixels(id, &width, &height, &pixels));
    EXPECT_EQ(width, 152);
    EXPECT_EQ(height, 112);
    EXPECT_EQ(testbackend::PixelAt(id, 121, 56), kRed);  // the dial's right edge
}

TEST_F(FrameTest, NoWhiteReachesTheWindowButTheLabel) {
    testbackend::SetScreenSize(640, 480);
    HWND window = CreateSaverWindow(false);
    ShowAndPaint(window);
    uint32_t id = static_cast<uint32_t>(Value(window));
    // The label's box at (240, 360) is white; outside it only red and black.
    EXPECT_EQ(testbackend::PixelAt(id, 240, 360), kWhite);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(testbackend::WindowPixels(id, &width, &height, &pixels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[static_cast<size_t>(y * width + x)];
            bool inLabel = x >= 240 && x < 240 + 104 && y >= 360 && y < 360 + 16;
            if (!inLabel) {
                ASSERT_TRUE(p == 0 || p == kRed) << x << "," << y;
            }
        }
    }
}

TEST_F(FrameTest, FailedLocalTimeKeepsThePreviousPicture) {
    testbackend::SetScreenSize(640, 480);
    HWND window = CreateSaverWindow(false);
    ShowAndPaint(window);
    uint32_t id = static_cast<uint32_t>(Value(window));
    int width = 0, height = 0;
    std::vector<uint32_t> before, after;
    ASSERT_TRUE(testbackend::WindowPixels(id, &width, &height, &before));
    testclock::SetLocalTime(2005, 1, 7, 11, 40, 5);
    testclock::FailLocaltime(true);
    testbackend::ClearCalls();
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_EQ(testbackend::CountCalls("PatBlt"), 0);
    EXPECT_EQ(testbackend::CountCalls("BitBlt"), 1);
    EXPECT_EQ(testbackend::CountCalls("Ellipse"), 0);
    EXPECT_EQ(testbackend::CountCalls("EndPaint"), 1);
    ASSERT_TRUE(testbackend::WindowPixels(id, &width, &height, &after));
    EXPECT_EQ(before, after);
}

// With no local time from the first frame on, the buffer still holds the
// white fill of its creation: the frame clears it and copies black, in the
// frame's own order, with no face on it.
TEST_F(FrameTest, FailedFirstLocalTimeLeavesTheScreenBlack) {
    testbackend::SetScreenSize(640, 480);
    HWND window = CreateSaverWindow(false);
    testclock::FailLocaltime(true);
    testbackend::ClearCalls();
    ShowAndPaint(window);
    uint32_t id = static_cast<uint32_t>(Value(window));
    EXPECT_EQ(CountPixels(id, 0), 640 * 480) << CountPixels(id, kWhite) << " white pixels";
    EXPECT_EQ(NamesWithout({"ShowWindow", "InvalidateRect", "UpdateWindow", "DefWindowProcA",
                            "time", "localtime"}),
              (std::vector<std::string>{"BeginPaint", "CreatePen", "SelectObject", "GetStockObject",
                                        "SelectObject", "PatBlt", "GetStockObject", "SelectObject",
                                        "BitBlt", "SelectObject", "SelectObject", "DeleteObject",
                                        "EndPaint"}));
    // Once black is shown, a later failure keeps it; a later time draws.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_EQ(CountPixels(id, 0), 640 * 480);
    testclock::FailLocaltime(false);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_GT(CountPixels(id, kRed), 1000);
}

// The last second of a year, tm_year counted from 1900 as localtime gives it.
struct tm LastSecondOf(int tmYear) {
    struct tm t = {};
    t.tm_year = tmYear;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    return t;
}

TEST_F(FrameTest, YearPastAnIntIsAFailedLocalTime) {
    struct {
        const char* comment;
        int tmYear;
        bool sampled;
    } const kRows[] = {
        {"year 2005", 105, true},
        {"year INT_MAX, the last that fits", INT_MAX - 1900, true},
        {"year INT_MAX + 1: tm_year + 1900 overflows", INT_MAX - 1899, false},
        {"tm_year INT_MAX, localtime's last (time_t 67768036191676799)", INT_MAX, false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.comment);
        testclock::SetLocalTime(LastSecondOf(row.tmYear));
        LocalTime time;
        memset(&time, 0, sizeof time);
        time.tm_mday = 99;  // a failed sample leaves it as it was
        EXPECT_EQ(SampleLocalTime(&time), row.sampled);
        EXPECT_EQ(time.tm_year, row.sampled ? row.tmYear : 0);
        EXPECT_EQ(time.tm_mday, row.sampled ? 31 : 99);
    }
}

// At localtime's last second the frame keeps the picture it had, as for any
// failed local time, rather than drawing an overflowed year.
TEST_F(FrameTest, YearPastAnIntKeepsThePreviousPicture) {
    testbackend::SetScreenSize(640, 480);
    HWND window = CreateSaverWindow(false);
    ShowAndPaint(window);
    uint32_t id = static_cast<uint32_t>(Value(window));
    int width = 0, height = 0;
    std::vector<uint32_t> before, after;
    ASSERT_TRUE(testbackend::WindowPixels(id, &width, &height, &before));
    testclock::SetLocalTime(LastSecondOf(INT_MAX));
    testbackend::ClearCalls();
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_EQ(testbackend::CountCalls("Ellipse"), 0);
    EXPECT_EQ(testbackend::CountCalls("TextOutA"), 0);
    EXPECT_EQ(testbackend::CountCalls("EndPaint"), 1);
    ASSERT_TRUE(testbackend::WindowPixels(id, &width, &height, &after));
    EXPECT_EQ(before, after);
}

TEST_F(FrameTest, PaintAfterReleaseOnlyAnswersTheRequest) {
    HWND window = CreateSaverWindow(false);
    ReleaseBackBuffer();
    testbackend::ClearCalls();
    PaintFrame(window);
    EXPECT_EQ(NamesWithout({"DefWindowProcA", "time", "localtime"}),
              (std::vector<std::string>{"BeginPaint", "EndPaint"}));
}

TEST_F(FrameTest, GetClientSizeIsRightMinusLeft) {
    uint32_t parent = AddParent(10, 20, 210, 170);
    HWND window = CreateSaverWindow(true, parent);
    int width = -1, height = -1;
    GetClientSize(window, &width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 150);
}

}  // namespace
