// The message queue: what GetMessageA returns in which order, and timers on
// the virtual clock.
#include "user_fixture.h"

#include <vector>

namespace {

using QueueTest = UserTest;

struct Taken {
    UINT message;
    WPARAM wParam;
    BOOL result;
};

// Takes `count` messages, dispatching each as a message loop would (so that
// WM_PAINT gets validated by the default handling).
std::vector<Taken> Take(int count) {
    std::vector<Taken> out;
    for (int i = 0; i < count; ++i) {
        MSG msg = {};
        BOOL result = GetMessageA(&msg, nullptr, 0, 0);
        out.push_back(Taken{msg.message, msg.wParam, result});
        if (result) DispatchMessageA(&msg);
    }
    return out;
}

MSG TakeOne() {
    MSG msg = {};
    GetMessageA(&msg, nullptr, 0, 0);
    return msg;
}

TEST_F(QueueTest, EachSourceWaitsForTheOnesBeforeIt) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 100, 100);
    ShowAndPaint(hwnd);

    // Everything ready at once: a due timer, a paint, the quit flag, input
    // and two posted messages, set up in the reverse of the order they must
    // come out in.
    ASSERT_NE(0u, SetTimer(hwnd, 9, 100, nullptr));
    testbackend::AdvanceClock(150);
    InvalidateRect(hwnd, nullptr, FALSE);
    PostQuitMessage(7);
    testbackend::ScriptAt(testbackend::NowMs(), testbackend::Key(WM_KEYDOWN, 'A'));
    PostMessageA(hwnd, kAppMessage, 1, 0);
    PostMessageA(hwnd, kAppMessage, 2, 0);

    std::vector<Taken> taken = Take(6);
    // Posted (first in, first out), then input, then quit, then paint, then timer.
    EXPECT_EQ(kAppMessage, taken[0].message);
    EXPECT_EQ(1u, taken[0].wParam);
    EXPECT_EQ(kAppMessage, taken[1].message);
    EXPECT_EQ(2u, taken[1].wParam);
    EXPECT_EQ(static_cast<UINT>(WM_KEYDOWN), taken[2].message);
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), taken[3].message);
    EXPECT_EQ(0, taken[3].result) << "GetMessageA returns 0 for WM_QUIT";
    EXPECT_EQ(7u, taken[3].wParam) << "the exit code rides in wParam";
    EXPECT_EQ(static_cast<UINT>(WM_PAINT), taken[4].message);
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), taken[5].message);
    EXPECT_EQ(9u, taken[5].wParam);
    for (int i : {0, 1, 2, 4, 5}) EXPECT_EQ(1, taken[i].result) << "message " << i;
}

TEST_F(QueueTest, QuitWaitsForMessagesPostedAfterIt) {
    PostQuitMessage(0);
    PostMessageA(nullptr, kAppMessage, 5, 0);  // a thread message, posted after the quit
    std::vector<Taken> taken = Take(2);
    EXPECT_EQ(kAppMessage, taken[0].message);
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), taken[1].message);
}

// A filter that leaves the posted message where it is does not let the quit
// flag overtake it: the quit waits for every posted message, taken or not.
TEST_F(QueueTest, QuitWaitsForAPostedMessageTheFilterPassesOver) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    PostMessageA(hwnd, kAppMessage, 1, 0);
    PostQuitMessage(4);
    ASSERT_NE(0u, SetTimer(hwnd, 2, 100, nullptr));
    testbackend::AdvanceClock(150);
    MSG msg = {};
    EXPECT_EQ(1, GetMessageA(&msg, nullptr, WM_TIMER, WM_TIMER));
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
    std::vector<Taken> taken = Take(2);
    EXPECT_EQ(kAppMessage, taken[0].message);
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), taken[1].message);
    EXPECT_EQ(4u, taken[1].wParam);
}

TEST_F(QueueTest, QuitIsTakenOnce) {
    PostQuitMessage(3);
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), TakeOne().message);
    PostMessageA(nullptr, kAppMessage, 0, 0);
    EXPECT_EQ(kAppMessage, TakeOne().message) << "no second WM_QUIT ahead of it";
}

TEST_F(QueueTest, PaintComesWhileTheRegionIsNotEmpty) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    ShowAndPaint(hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
    // Taken but not dispatched: nothing validated, so it comes again.
    EXPECT_EQ(static_cast<UINT>(WM_PAINT), TakeOne().message);
    MSG msg = TakeOne();
    EXPECT_EQ(static_cast<UINT>(WM_PAINT), msg.message);
    EXPECT_EQ(hwnd, msg.hwnd);
    DispatchMessageA(&msg);  // the default handling validates it
    PostMessageA(hwnd, kAppMessage, 0, 0);
    EXPECT_EQ(kAppMessage, TakeOne().message);
}

TEST_F(QueueTest, NoTimerMessageBeforeItsPeriod) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    SetTimer(hwnd, 1, 100, nullptr);
    testbackend::AdvanceClock(99);
    PostMessageA(hwnd, kAppMessage, 0, 0);
    EXPECT_EQ(kAppMessage, TakeOne().message) << "the timer is not due at 99 ms";
    MSG msg = TakeOne();
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
    EXPECT_EQ(100u, testbackend::NowMs()) << "the wait ended at the deadline";
    EXPECT_EQ(100u, msg.time);
}

TEST_F(QueueTest, MissedPeriodsGiveOneTimerMessage) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    SetTimer(hwnd, 1, 100, nullptr);
    testbackend::AdvanceClock(350);  // three periods missed
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), TakeOne().message);
    EXPECT_EQ(350u, testbackend::NowMs());
    // A second message for a missed period would come at once; the next one
    // is a whole period after the first was taken.
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), TakeOne().message);
    EXPECT_EQ(450u, testbackend::NowMs());
}

TEST_F(QueueTest, SettingATimerAgainRestartsIt) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    EXPECT_EQ(1u, SetTimer(hwnd, 1, 100, nullptr));
    testbackend::AdvanceClock(80);
    EXPECT_EQ(1u, SetTimer(hwnd, 1, 50, nullptr));
    MSG msg = TakeOne();
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
    EXPECT_EQ(130u, testbackend::NowMs()) << "80 + the new period, not the old deadline";
    TakeOne();
    EXPECT_EQ(180u, testbackend::NowMs()) << "one timer, not two";
}

TEST_F(QueueTest, TheEarliestDeadlineGoesFirst) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    SetTimer(hwnd, 1, 300, nullptr);
    SetTimer(hwnd, 2, 100, nullptr);
    MSG msg = TakeOne();
    EXPECT_EQ(2u, msg.wParam);
    EXPECT_EQ(100u, testbackend::NowMs());
}

TEST_F(QueueTest, TimerPeriodBelowTheMinimumIsRaisedToTenMs) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    SetTimer(hwnd, 1, 0, nullptr);
    TakeOne();
    EXPECT_EQ(10u, testbackend::NowMs());
}

int g_timerProcCalls = 0;
void CALLBACK CountingTimerProc(HWND, UINT message, UINT_PTR id, DWORD) {
    if (message == WM_TIMER && id == 5) ++g_timerProcCalls;
}

TEST_F(QueueTest, TimerProcedureIsCalledInsteadOfTheWindowProcedure) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    g_timerProcCalls = 0;
    SetTimer(hwnd, 5, 50, CountingTimerProc);
    MSG msg = TakeOne();
    ASSERT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
    g_delivered.clear();
    DispatchMessageA(&msg);
    EXPECT_EQ(1, g_timerProcCalls);
    EXPECT_EQ(0, CountDelivered(hwnd, WM_TIMER));
}

TEST_F(QueueTest, DispatchCallsTheWindowProcedure) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    PostMessageA(hwnd, kAppMessage, 11, 22);
    MSG msg = TakeOne();
    g_delivered.clear();
    DispatchMessageA(&msg);
    ASSERT_EQ(1u, g_delivered.size());
    EXPECT_EQ(hwnd, g_delivered[0].hwnd);
    EXPECT_EQ(kAppMessage, g_delivered[0].message);
    EXPECT_EQ(11u, g_delivered[0].wParam);
    EXPECT_EQ(22, g_delivered[0].lParam);
}

TEST_F(QueueTest, SetTimerFailsWhereAsked) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    testbackend::FailSetTimer(true);
    EXPECT_EQ(0u, SetTimer(hwnd, 1, 100, nullptr));
    // No timer exists: with nothing else to come the loop could only wait
    // forever.
    EXPECT_DEATH(TakeOne(), "would wait forever");
}

TEST_F(QueueTest, SetTimerNeedsAWindowOfOurs) {
    EXPECT_EQ(0u, SetTimer(reinterpret_cast<HWND>(0x777), 1, 100, nullptr));
}

TEST_F(QueueTest, PostMessageToAnUnknownWindowFails) {
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x777), kAppMessage, 0, 0));
    EXPECT_DEATH(TakeOne(), "would wait forever") << "nothing was queued";
}

TEST_F(QueueTest, DestroyedWindowTakesItsTimersAndMessagesAlong) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    SetTimer(hwnd, 1, 100, nullptr);
    PostMessageA(hwnd, kAppMessage, 0, 0);
    DestroyWindow(hwnd);
    PostMessageA(nullptr, kAppMessage, 42, 0);
    MSG msg = TakeOne();
    EXPECT_EQ(42u, msg.wParam) << "the window's own message went with it";
    EXPECT_DEATH(TakeOne(), "would wait forever") << "and so did its timer";
}

TEST_F(QueueTest, InputCarriesTheCursorPositionAndTime) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    testbackend::ScriptAt(250, testbackend::MoveCursor(7, 8));
    MSG msg = TakeOne();
    EXPECT_EQ(static_cast<UINT>(WM_MOUSEMOVE), msg.message);
    EXPECT_EQ(hwnd, msg.hwnd);
    EXPECT_EQ(250u, msg.time);
    EXPECT_EQ(7, msg.pt.x);
    EXPECT_EQ(8, msg.pt.y);
}

TEST_F(QueueTest, TranslateMessageReportsKeyMessages) {
    struct Row {
        UINT message;
        BOOL translated;
    } rows[] = {
        {WM_KEYDOWN, TRUE},  // key messages count as translated
        {WM_KEYUP, TRUE},    {WM_SYSKEYDOWN, TRUE},
        {WM_SYSKEYUP, TRUE}, {WM_MOUSEMOVE, FALSE},  // nothing to translate
        {WM_TIMER, FALSE},
    };
    for (const Row& row : rows) {
        MSG msg = {};
        msg.message = row.message;
        EXPECT_EQ(row.translated, TranslateMessage(&msg))
            << "message 0x" << std::hex << row.message;
    }
}

TEST_F(QueueTest, WaitingForeverAborts) {
    EXPECT_DEATH(TakeOne(), "GetMessageA would wait forever");
}

}  // namespace
