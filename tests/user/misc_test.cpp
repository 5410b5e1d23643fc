// USER's small calls: metrics, the cursor, the message box, the input method.
#include "user_fixture.h"

namespace {

using MiscTest = UserTest;

// The rows are one sequence, not separate cases: each ShowCursor call starts from the count the
// row before it left, so reordering or dropping a row breaks those after it.
TEST_F(MiscTest, ShowCursorKeepsADisplayCount) {
    struct Row {
        BOOL show;
        int count;   // the count ShowCursor returns
        bool shown;  // the cursor is on the screen while the count is 0 or more
    } rows[] = {
        {FALSE, -1, false},                     // from 0 to -1: hidden
        {FALSE, -2, false}, {TRUE, -1, false},  // one show does not undo two hides
        {TRUE, 0, true},                        // back at 0: shown again
        {TRUE, 1, true},    {FALSE, 0, true},   // 1 to 0 changes nothing on the screen
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.count, ShowCursor(row.show));
        EXPECT_EQ(row.shown, testbackend::CursorShown()) << "count " << row.count;
        EXPECT_EQ(row.count, testbackend::CursorDisplayCount());
    }
}

// The return value tells the state before the call, not whether the call worked. The first call
// finds composition on and returns TRUE; the second finds it off already; the third returns FALSE
// although it switches composition on.
TEST_F(MiscTest, ImeSwitchReturnsThePreviousState) {
    EXPECT_TRUE(testbackend::ImeEnabled()) << "composition is on at start";
    EXPECT_TRUE(WINNLSEnableIME(nullptr, FALSE));
    EXPECT_FALSE(testbackend::ImeEnabled());
    EXPECT_FALSE(WINNLSEnableIME(nullptr, FALSE));
    EXPECT_FALSE(WINNLSEnableIME(nullptr, TRUE));
    EXPECT_TRUE(testbackend::ImeEnabled());
}

TEST_F(MiscTest, ScreenMetricsComeFromTheBackend) {
    EXPECT_EQ(1024, GetSystemMetrics(SM_CXSCREEN)) << "the test backend's default";
    EXPECT_EQ(768, GetSystemMetrics(SM_CYSCREEN));
    testbackend::SetScreenSize(640, 480);
    EXPECT_EQ(640, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(480, GetSystemMetrics(SM_CYSCREEN));
    testbackend::FailOpen(true);
    // The size was 640 x 480 a moment ago, so the 0 comes from the failure and not from a size
    // that was never set.
    EXPECT_EQ(0, GetSystemMetrics(SM_CXSCREEN)) << "no display";
}

TEST_F(MiscTest, CursorPositionFailureLeavesThePoint) {
    testbackend::SetCursorPos(12, -3);
    POINT p = {0, 0};
    EXPECT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(12, p.x);
    EXPECT_EQ(-3, p.y);
    testbackend::FailCursorPos(true);
    // Neither value is 0, so a failing call that cleared the point would be noticed as well as one
    // that wrote the old position.
    POINT q = {77, 88};
    EXPECT_FALSE(GetCursorPos(&q));
    EXPECT_EQ(77, q.x);
    EXPECT_EQ(88, q.y);
}

TEST_F(MiscTest, ArrowCursorIsOneSharedHandle) {
    HCURSOR a = LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_NE(nullptr, a);
    EXPECT_EQ(a, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(nullptr, LoadCursorA(nullptr, MAKEINTRESOURCEA(1))) << "no such cursor";
}

TEST_F(MiscTest, MessageBoxIsShownAndRecorded) {
    const char text[] = "\x83\x5e\x83\x43";
    const char caption[] = "\x8e\xb8\x94\x73";
    testbackend::ClearCalls();
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONWARNING));
    ASSERT_EQ(1u, testbackend::MessageBoxes().size());
    const testbackend::MessageBoxRecord& box = testbackend::MessageBoxes()[0];
    EXPECT_EQ(text, box.text);
    EXPECT_EQ(caption, box.caption);
    // MB_OK is 0, so the type is MB_ICONWARNING alone, 0x30.
    EXPECT_EQ(0x30u, box.type);
    std::vector<testbackend::CallRecord> calls = testbackend::CallsNamed("MessageBoxA");
    ASSERT_EQ(1u, calls.size());
    // The record joins text and caption with a NUL between them: 4 + 1 + 4 = 9 bytes. The length
    // is passed because a std::string built from the bare literal would end at that NUL.
    EXPECT_EQ(std::string("\x83\x5e\x83\x43\0\x8e\xb8\x94\x73", 9), calls[0].bytes);
    EXPECT_EQ(0x30, calls[0].args[3]);
}

TEST_F(MiscTest, ResetReturnsToProcessStart) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    SetTimer(hwnd, 1, 100, nullptr);
    ShowCursor(FALSE);
    WINNLSEnableIME(nullptr, FALSE);
    PostQuitMessage(1);
    // Set after SetTimer above, which would otherwise have failed and left no timer for Reset to
    // remove.
    testbackend::FailSetTimer(true);
    testbackend::AdvanceClock(500);

    testbackend::Reset();
    EXPECT_TRUE(testbackend::Calls().empty());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(0, testbackend::CursorDisplayCount());
    EXPECT_TRUE(testbackend::ImeEnabled());
    EXPECT_EQ(0u, testbackend::NowMs());
    // A name that is still registered gives 0, so a nonzero atom shows that the earlier
    // registration is gone.
    EXPECT_NE(0, RegisterTestClass()) << "the class is gone";
    HWND again = Popup(0, 0, 10, 10);
    EXPECT_EQ(hwnd, again) << "native ids start again";
    EXPECT_NE(0u, SetTimer(again, 1, 100, nullptr)) << "no failure injected any more";
    MSG msg;
    // A quit flag comes out ahead of a due timer and makes GetMessageA return 0. Getting 1 and
    // WM_TIMER therefore rules out a leftover quit.
    EXPECT_EQ(1, GetMessageA(&msg, nullptr, 0, 0)) << "no quit left over";
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
}

}  // namespace
