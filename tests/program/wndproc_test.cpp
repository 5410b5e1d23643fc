// The saver window's procedure in both modes, on the test backend.
#include "saver_fixture.h"

namespace {

// The tests call SaverWndProc directly instead of running a message loop, so a message that the
// procedure posts stays a recorded call and is not dispatched. What a message did is then read
// from the backend's call record and from the program's globals. Create empties that record as its
// last step, so the counts begin with the message under test.
class WndProcTest : public SaverTest {
protected:
    // The window of a mode with the cursor at (100, 50) when it is created.
    HWND Create(bool preview) {
        testbackend::SetCursorPos(100, 50);
        // The parent must exist before the window, because its handle is an argument of
        // CreateSaverWindow. Full screen passes 0.
        uint32_t parent = preview ? AddParent(10, 20, 210, 170) : 0;
        HWND window = CreateSaverWindow(preview, parent);
        // A fatal ASSERT can't be used here, since it returns without a value and this helper
        // returns a handle.
        EXPECT_NE(window, nullptr);
        // The tests expect absolute counts, such as one DeleteDC or no DefWindowProcA, and these
        // hold only if the calls made during creation are dropped.
        testbackend::ClearCalls();
        return window;
    }
    // Every recorded post must be a WM_DESTROY to this window with both parameters zero. A post of
    // another kind fails the check but is still counted. The record is not emptied here, so a
    // second call counts the earlier posts again.
    int DestroyPosts(HWND window) {
        int posts = 0;
        for (const auto& call : Named("PostMessageA")) {
            EXPECT_EQ(call.args, (std::vector<int64_t>{Value(window), WM_DESTROY, 0, 0}));
            ++posts;
        }
        return posts;
    }
};

// No message is sent after creation, so the start position must already be stored when
// CreateSaverWindow returns.
TEST_F(WndProcTest, CreationRecordsTheCursorFirst) {
    testbackend::SetCursorPos(321, 123);
    HWND window = CreateSaverWindow(false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(g_startCursor.x, 321);
    EXPECT_EQ(g_startCursor.y, 123);
}

// The cursor is put at (5, 5) so that the expected zeros show the failed query left the origin in
// place and the position was not picked up some other way. The failure does not stop the window
// from being made.
TEST_F(WndProcTest, CreationWithAFailedCursorQueryKeepsOrigin) {
    testbackend::FailCursorPos(true);
    testbackend::SetCursorPos(5, 5);
    ASSERT_NE(CreateSaverWindow(false), nullptr);
    EXPECT_EQ(g_startCursor.x, 0);
    EXPECT_EQ(g_startCursor.y, 0);
}

// Each row runs twice, once per mode. endsFullScreen is read only by the full-screen test, while
// defaultHandling is checked in both.
struct InputCase {
    const char* comment;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int cursorX, cursorY;  // where the cursor is when the message is handled
    bool endsFullScreen;
    bool defaultHandling;  // goes to DefWindowProcA (in both modes)
};

// The row's comment stands for it in the test's name and its messages.
void PrintTo(const InputCase& row, std::ostream* out) { *out << row.comment; }

// clang-format off
const InputCase kInputCases[] = {
    {"movement with the cursor where it started, whatever lParam says", WM_MOUSEMOVE, 0, 0x00090009, 100, 50, false, false},
    {"one pixel in x", WM_MOUSEMOVE, 0, 0, 101, 50, true, false},
    {"one pixel in y", WM_MOUSEMOVE, 0, 0, 100, 49, true, false},
    {"a key", WM_KEYDOWN, 0x41, 0, 100, 50, true, false},
    {"a modifier key, auto-repeated", WM_KEYDOWN, 0x10, 0x40000001, 100, 50, true, false},
    {"the left button", WM_LBUTTONDOWN, 1, 0, 100, 50, true, false},
    {"the right button", WM_RBUTTONDOWN, 2, 0, 100, 50, true, false},
    {"a system key (Alt held, or F10)", WM_SYSKEYDOWN, 0x79, 0, 100, 50, false, true},
    {"the middle button", WM_MBUTTONDOWN, 0x10, 0, 100, 50, false, true},
    {"the wheel", WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0, 100, 50, false, true},
    {"a button release", WM_LBUTTONUP, 0, 0, 100, 50, false, true},
    {"a key release", WM_KEYUP, 0x41, 0, 100, 50, false, true},
    {"a character", WM_CHAR, 'a', 0, 100, 50, false, true},
    {"the cursor-shape request", WM_SETCURSOR, 0, 0, 100, 50, false, true},
};
// clang-format on

class WndProcInputTest : public WndProcTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(WndProcInputTest, FullScreen) {
    const InputCase& c = GetParam();
    HWND window = Create(false);
    // The cursor moves after creation, so the recorded start stays (100, 50) and the row's
    // position is what a query finds during handling. For example, (100, 49) differs from the
    // start by one pixel in y and ends the run.
    testbackend::SetCursorPos(c.cursorX, c.cursorY);
    EXPECT_EQ(SaverWndProc(window, c.message, c.wParam, c.lParam), 0);
    // The count must be exact: a dismissing message posts once, and a second post would fail as
    // well.
    EXPECT_EQ(DestroyPosts(window), c.endsFullScreen ? 1 : 0);
    EXPECT_EQ(testbackend::CountCalls("DefWindowProcA"), c.defaultHandling ? 1 : 0);
    // Dismissal never destroys the window.
    EXPECT_TRUE(IsWindow(window));
}

TEST_P(WndProcInputTest, PreviewIgnoresIt) {
    const InputCase& c = GetParam();
    HWND window = Create(true);
    // Adding 7 to both coordinates makes every row differ from the start: (100, 50) becomes (107,
    // 57). A movement row would therefore end a full-screen run, and only the preview mode
    // explains the missing post.
    testbackend::SetCursorPos(c.cursorX + 7, c.cursorY + 7);
    EXPECT_EQ(SaverWndProc(window, c.message, c.wParam, c.lParam), 0);
    EXPECT_EQ(DestroyPosts(window), 0);
    // A preview does not even look at the cursor.
    EXPECT_EQ(testbackend::CountCalls("GetCursorPos"), 0);
    EXPECT_EQ(testbackend::CountCalls("DefWindowProcA"), c.defaultHandling ? 1 : 0);
}

// Googletest wants parameter names that are unique and free of blanks and punctuation, so two rows
// must not have comments that CaseName turns into the same name.
INSTANTIATE_TEST_SUITE_P(Inputs, WndProcInputTest, ::testing::ValuesIn(kInputCases),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                             return CaseName(info.param.comment);
                         });

TEST_F(WndProcTest, CursorThatCameBackDoesNotEndTheRun) {
    HWND window = Create(false);
    // The movement queued while the cursor was away is handled after it came
    // back: the position at handling time decides.
    testbackend::SetCursorPos(140, 90);
    testbackend::SetCursorPos(100, 50);
    // lParam holds the position at queueing time, x = 140 in the low word and y = 90 in the high
    // word. No post follows, so the procedure must not judge the movement by it.
    SaverWndProc(window, WM_MOUSEMOVE, 0, (90 << 16) | 140);
    EXPECT_EQ(DestroyPosts(window), 0);
    // Every movement is compared with the start, not with the previous one.
    testbackend::SetCursorPos(100, 51);
    SaverWndProc(window, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(DestroyPosts(window), 1);
}

TEST_F(WndProcTest, MovementWithAFailedCursorQueryIsNotAMovement) {
    HWND window = Create(false);
    testbackend::FailCursorPos(true);
    // The cursor is far from the start, so a post here would mean that a position was used
    // although the query failed.
    testbackend::SetCursorPos(500, 500);
    EXPECT_EQ(SaverWndProc(window, WM_MOUSEMOVE, 0, 0), 0);
    EXPECT_EQ(DestroyPosts(window), 0);
}

TEST_F(WndProcTest, TimerCountsAnyIdAndInvalidatesWithErase) {
    HWND window = Create(false);
    const WPARAM kIds[] = {1, 7, 0};  // the saver's id, another, zero
    for (WPARAM id : kIds) {
        // The counter runs on from one id to the next, so each step is compared with the value
        // just before it. Both sides add 1.0 to the same number, which makes the exact comparison
        // of doubles reliable.
        double before = g_tenthTicks;
        EXPECT_EQ(SaverWndProc(window, WM_TIMER, id, 0), 0);
        EXPECT_EQ(g_tenthTicks, before + 1.0);
    }
    std::vector<testbackend::CallRecord> invalidations = Named("InvalidateRect");
    ASSERT_EQ(invalidations.size(), 3u);
    // The 0 is a null rectangle, which stands for the whole client area, and TRUE asks for the
    // background to be erased.
    EXPECT_EQ(invalidations[0].args, (std::vector<int64_t>{Value(window), 0, TRUE}));
    // Nothing is drawn on the tick itself.
    EXPECT_EQ(testbackend::CountCalls("BeginPaint"), 0);
    EXPECT_EQ(testbackend::CountCalls("DefWindowProcA"), 0);
}

TEST_F(WndProcTest, FailedTimerShowsOneBoxAndTheWindowIsStillMade) {
    // The failure has to be switched on before creation, because the timer is started while the
    // window is being made.
    testbackend::FailSetTimer(true);
    HWND window = CreateSaverWindow(false);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(testbackend::MessageBoxes().size(), 1u);
    const testbackend::MessageBoxRecord& box = testbackend::MessageBoxes()[0];
    // The owner is the new window itself, so the box can appear only once that window has a
    // handle.
    EXPECT_EQ(box.owner, static_cast<uint32_t>(Value(window)));
    EXPECT_EQ(box.text, "\x83\x5e\x83\x43\x83\x7d\x81\x5b\x8e\xb8\x94\x73\x81\x49");
    EXPECT_EQ(box.caption, "\x8e\xb8\x94\x73");
    EXPECT_EQ(box.type, 0x30u);
    EXPECT_EQ(testbackend::CountCalls("SetTimer"), 1);  // not tried again
}

TEST_F(WndProcTest, TwoDestroyNotificationsCleanUpOnce) {
    HWND window = Create(false);  // the full-screen start hides the cursor
    testbackend::ClearCalls();
    // Creation has already changed both values, so they are compared as differences and not as
    // fixed numbers.
    int count = testbackend::CursorDisplayCount();
    int live = testbackend::LiveGdiObjectCount();
    EXPECT_EQ(SaverWndProc(window, WM_DESTROY, 0, 0), 0);
    EXPECT_EQ(SaverWndProc(window, WM_DESTROY, 0, 0), 0);
    EXPECT_TRUE(g_cleanupDone);
    EXPECT_EQ(testbackend::CountCalls("DeleteDC"), 1);
    EXPECT_EQ(testbackend::CountCalls("PostQuitMessage"), 1);
    std::vector<testbackend::CallRecord> shows = Named("ShowCursor");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].args[0], TRUE);
    std::vector<testbackend::CallRecord> ime = Named("WINNLSEnableIME");
    ASSERT_EQ(ime.size(), 1u);
    EXPECT_EQ(ime[0].args, (std::vector<int64_t>{0, TRUE}));
    // ShowCursor moves a counter and not a switch. One TRUE balances the one hide at the start; a
    // second from the repeated WM_DESTROY would leave the count one too high.
    EXPECT_EQ(testbackend::CursorDisplayCount(), count + 1);
    EXPECT_EQ(testbackend::LiveGdiObjectCount(), live - 2);  // the DC and its bitmap
    EXPECT_EQ(testbackend::CountCalls("DefWindowProcA"), 0);
}

TEST_F(WndProcTest, CleanupOrder) {
    HWND window = Create(false);
    // The handles are read before the message, so the comparison does not depend on what the
    // cleanup leaves in the globals.
    int64_t dc = Value(g_backDC);
    int64_t bitmap = Value(g_backBitmap);
    SaverWndProc(window, WM_DESTROY, 0, 0);
    EXPECT_EQ(NamesWithout({}), (std::vector<std::string>{"DeleteDC", "DeleteObject", "ShowCursor",
                                                          "WINNLSEnableIME", "PostQuitMessage"}));
    // The device context first, with the bitmap still in it, then the bitmap.
    EXPECT_EQ(Named("DeleteDC")[0].args[0], dc);
    // GDI does not delete a bitmap that is still selected into a device context, so swapping the
    // two deletions would leak the bitmap.
    EXPECT_EQ(Named("DeleteObject")[0].args[0], bitmap);
    EXPECT_EQ(Named("PostQuitMessage")[0].args[0], 0);
}

TEST_F(WndProcTest, PaintMessageDrawsAFrame) {
    HWND window = Create(false);
    EXPECT_EQ(SaverWndProc(window, WM_PAINT, 0, 0), 0);
    // The single BitBlt means that the finished frame reaches the window in one copy.
    EXPECT_EQ(testbackend::CountCalls("BitBlt"), 1);
    EXPECT_EQ(testbackend::CountCalls("EndPaint"), 1);
}

}  // namespace
