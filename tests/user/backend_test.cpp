// The test backend's own behaviour, which the program's tests rely on: the
// virtual clock, the script, foreign windows, the call record, and the test
// clock that stands in for time() and localtime().
#include "observer.h"
#include "test/test_clock.h"
#include "user_fixture.h"

#include <time.h>

namespace {

using BackendTest = UserTest;

// Takes the next message without dispatching it, so a posted or input message is seen without its
// effect on the window. With an empty queue GetMessageA moves the virtual clock on to the next
// scripted event, which is how these tests pass time without waiting. The result is dropped, so a
// test that expects the quit calls GetMessageA itself.
MSG TakeOne() {
    MSG msg = {};
    GetMessageA(&msg, nullptr, 0, 0);
    return msg;
}

TEST_F(BackendTest, WaitJumpsToTheNextScriptedEvent) {
    RegisterTestClass();
    HWND hwnd = Popup(5, 5, 100, 100);
    ShowAndPaint(hwnd);
    testbackend::ScriptAt(500, testbackend::MoveCursor(10, 20));
    MSG msg = TakeOne();
    EXPECT_EQ(500u, testbackend::NowMs());
    EXPECT_EQ(static_cast<UINT>(WM_MOUSEMOVE), msg.message);
    EXPECT_EQ(hwnd, msg.hwnd) << "0 targets the last layer window";
    // Client coordinates are the screen position less the window's origin: 10 - 5 = 5 for x in the
    // low word, and 20 - 5 = 15 for y in the high word.
    EXPECT_EQ(5, msg.lParam & 0xFFFF) << "client x";
    EXPECT_EQ(15, (msg.lParam >> 16) & 0xFFFF) << "client y";
    EXPECT_EQ(10, testbackend::CursorPos().x);
    EXPECT_EQ(0, testbackend::PendingEvents());
}

TEST_F(BackendTest, EventsAtOneTimeKeepTheirScriptOrder) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 100, 100);
    ShowAndPaint(hwnd);
    // The events are scripted out of time order on purpose. Time sorts them first, giving the key
    // at 100 ms, and the two at 200 ms then keep the order in which they were added.
    testbackend::ScriptAt(200, testbackend::Key(WM_KEYDOWN, 'B'));
    testbackend::ScriptAt(100, testbackend::Key(WM_KEYDOWN, 'A'));
    testbackend::ScriptAt(200, testbackend::Key(WM_KEYUP, 'B'));
    // One step of the clock passes all three events, so they are waiting in the queue before the
    // first is taken.
    testbackend::AdvanceClock(300);
    // Declarators in one declaration are initialized from left to right, so a, b and c hold the
    // messages in queue order.
    MSG a = TakeOne(), b = TakeOne(), c = TakeOne();
    EXPECT_EQ('A', static_cast<int>(a.wParam));
    EXPECT_EQ(100u, a.time) << "delivered at its own time on the way";
    EXPECT_EQ(static_cast<UINT>(WM_KEYDOWN), b.message);
    EXPECT_EQ(static_cast<UINT>(WM_KEYUP), c.message);
    // The low word is a repeat count of 1. Bits 30 and 31 say that the key was down before and is
    // now being released.
    EXPECT_EQ(0xC0000001u, static_cast<DWORD>(c.lParam)) << "a release";
}

TEST_F(BackendTest, ButtonsCarryClientCoordinatesAndTheWheelScreenOnes) {
    RegisterTestClass();
    HWND hwnd = Popup(100, 50, 100, 100);
    ShowAndPaint(hwnd);
    testbackend::SetCursorPos(130, 70);
    // Both events are due at the same time, so the script order puts the button first.
    testbackend::ScriptAt(0, testbackend::Button(WM_RBUTTONDOWN));
    testbackend::ScriptAt(0, testbackend::Wheel(-120));
    MSG button = TakeOne(), wheel = TakeOne();
    EXPECT_EQ(static_cast<UINT>(WM_RBUTTONDOWN), button.message);
    EXPECT_EQ(2u, button.wParam) << "MK_RBUTTON";
    // The cursor at (130, 70) less the window's origin at (100, 50) gives (30, 20). The wheel
    // message below keeps the screen's 130.
    EXPECT_EQ(30, button.lParam & 0xFFFF);
    EXPECT_EQ(20, (button.lParam >> 16) & 0xFFFF);
    EXPECT_EQ(static_cast<UINT>(WM_MOUSEWHEEL), wheel.message);
    // The wheel's distance is a signed 16-bit value in the high word. Without the cast, -120 would
    // read as 65416.
    EXPECT_EQ(-120, static_cast<int16_t>((wheel.wParam >> 16) & 0xFFFF));
    EXPECT_EQ(130, wheel.lParam & 0xFFFF);
}

TEST_F(BackendTest, ScriptedEndOfTheForeignParent) {
    RegisterTestClass();
    // The quit gives GetMessageA something to return: WM_DESTROY is sent straight to the window
    // procedure and does not come out of the queue.
    g_behaviour.quitOnDestroy = true;
    uint32_t parent = testbackend::AddForeignWindow(RECT{0, 0, 50, 50}, RECT{0, 0, 50, 50});
    // A child window is destroyed along with its parent, and the test relies on this. The 32-bit
    // handle is widened through uintptr_t before it becomes a pointer type.
    HWND child = Child(reinterpret_cast<HWND>(static_cast<uintptr_t>(parent)), 0, 0, 50, 50);
    ShowAndPaint(child);
    testbackend::ScriptAt(300, testbackend::DestroyForeign(parent));
    MSG msg;
    EXPECT_EQ(0, GetMessageA(&msg, nullptr, 0, 0)) << "WM_DESTROY was sent, which posted the quit";
    EXPECT_EQ(300u, testbackend::NowMs());
    EXPECT_EQ(1, CountDelivered(child, WM_DESTROY));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(BackendTest, RequestEndPostsDestroyToEachWindow) {
    RegisterTestClass();
    HWND a = Popup(0, 0, 10, 10);
    HWND b = Popup(20, 0, 10, 10);
    testbackend::ScriptAt(40, testbackend::RequestEnd());
    // The windows get their messages in the order of their creation, a before b. As TakeOne does
    // not dispatch, neither window procedure acts on them.
    MSG first = TakeOne(), second = TakeOne();
    EXPECT_EQ(static_cast<UINT>(WM_DESTROY), first.message);
    EXPECT_EQ(a, first.hwnd);
    EXPECT_EQ(static_cast<UINT>(WM_DESTROY), second.message);
    EXPECT_EQ(b, second.hwnd);
    EXPECT_TRUE(IsWindow(a)) << "posted, not destroyed";
}

TEST_F(BackendTest, ExposeAsksForARepaintOfThatPart) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 100, 100);
    // The first paint has to be done already, or the region still waiting to be painted would
    // cover more than the exposed part.
    ShowAndPaint(hwnd);
    testbackend::ScriptAt(10, testbackend::Expose(0, RECT{20, 30, 40, 50}));
    MSG msg = TakeOne();
    ASSERT_EQ(static_cast<UINT>(WM_PAINT), msg.message);
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    // rcPaint must be the exposed rectangle and not the whole 100 by 100 window, so its left edge
    // is 20 and its bottom edge is 50.
    EXPECT_EQ(20, ps.rcPaint.left);
    EXPECT_EQ(50, ps.rcPaint.bottom);
    EndPaint(hwnd, &ps);
}

TEST_F(BackendTest, CallRecordKeepsOrderAndArguments) {
    // The full list of names is compared below, so calls recorded during the set-up must be
    // dropped first.
    testbackend::ClearCalls();
    ShowCursor(FALSE);
    GetSystemMetrics(SM_CYSCREEN);
    char buffer[16];
    wsprintfA(buffer, "%d", 12);
    EXPECT_EQ((std::vector<std::string>{"ShowCursor", "GetSystemMetrics", "wsprintfA"}),
              testbackend::CallNames());
    EXPECT_EQ((std::vector<int64_t>{SM_CYSCREEN}),
              testbackend::CallsNamed("GetSystemMetrics")[0].args);
    // Numeric arguments are kept in args, while the text that wsprintfA produced is kept in bytes.
    EXPECT_EQ("12", testbackend::CallsNamed("wsprintfA")[0].bytes);
    EXPECT_EQ(1, testbackend::CountCalls("ShowCursor"));
}

// A program has no observer: the calls must answer exactly as they do under
// one, and the record must stay as it was. The two-text calls
// (CreateWindowExA, MessageBoxA) and the formatter are the ones that build
// their record's text, so they are the ones that could trip over a null hook.
TEST_F(BackendTest, CallsAnswerTheSameWithNoObserver) {
    RegisterTestClass();
    testbackend::ClearCalls();
    layer::CallObserver observer = layer::g_callObserver;
    // From here until the hook is restored nothing may be checked: a fatal assertion would leave
    // the test at once, with the null observer still in place for the tests that follow.
    layer::g_callObserver = nullptr;
    HWND hwnd = Popup(0, 0, 32, 16);
    char buffer[16];
    int length = wsprintfA(buffer, "%d-%s", 7, "x");
    int answer = MessageBoxA(hwnd, "text", "caption", MB_OK);
    int width = GetSystemMetrics(SM_CXSCREEN);
    layer::g_callObserver = observer;
    EXPECT_NE(nullptr, hwnd);
    EXPECT_EQ(3, length);
    EXPECT_STREQ("7-x", buffer);
    EXPECT_EQ(IDOK, answer);
    // Message boxes are kept apart from the call record, so the box is known even though no
    // observer saw the call.
    ASSERT_EQ(1u, testbackend::MessageBoxes().size());
    EXPECT_EQ("caption", testbackend::MessageBoxes()[0].caption);
    EXPECT_EQ(1024, width);
    EXPECT_TRUE(testbackend::Calls().empty()) << "nothing recorded with no observer";
    GetSystemMetrics(SM_CXSCREEN);
    EXPECT_EQ(1, testbackend::CountCalls("GetSystemMetrics")) << "the record goes on after";
}

// A small saver on the backend: a 100 ms timer that invalidates, a paint per
// tick, and a mouse movement at 1.2 s that posts WM_DESTROY, whose handling
// posts the quit. The movement and the timer's twelfth period fall due
// together; input goes first, and the quit comes before that timer message.
TEST_F(BackendTest, ScriptedRunEndsByAMouseMovement) {
    RegisterTestClass();
    g_behaviour.quitOnDestroy = true;
    g_behaviour.destroyOnMouseMove = true;
    HWND hwnd = Popup(0, 0, 64, 48);
    // The timer fires at 100, 200 and so on. The period at 1200 ms meets the scripted movement,
    // which leaves 11 ticks.
    SetTimer(hwnd, 1, 100, nullptr);
    ShowAndPaint(hwnd);
    testbackend::ScriptAt(1200, testbackend::MoveCursor(3, 3));
    int timers = 0, paints = 0;
    MSG msg;
    // The loop ends when GetMessageA returns 0, which it does for the quit message. That message's
    // exit code is left in msg.wParam and checked below.
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        if (msg.message == WM_TIMER) {
            ++timers;
            // This only marks the window as needing a paint. The WM_PAINT comes from a later
            // GetMessageA call, so ticks and paints alternate.
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        if (msg.message == WM_PAINT) ++paints;
        // The window procedure must paint here, because a window that stays invalid would be
        // handed WM_PAINT again and again.
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(0u, msg.wParam);
    EXPECT_EQ(1200u, testbackend::NowMs());
    EXPECT_EQ(11, timers) << "100 ms to 1100 ms";
    EXPECT_EQ(11, paints) << "one paint after each tick";
    EXPECT_EQ(1, CountDelivered(hwnd, WM_DESTROY));
}

class TestClockTest : public UserTest {
protected:
    // The clock setting outlives a test. TearDown also runs after a failed one, so a fixed date
    // does not leak into later tests.
    void TearDown() override { testclock::UseRealTime(); }
};

TEST_F(TestClockTest, LocalTimeIsTheOneSet) {
    testclock::SetLocalTime(2005, 1, 7, 10, 8, 30);
    time_t now = time(nullptr);
    struct tm* t = localtime(&now);
    ASSERT_NE(nullptr, t);
    // tm_year counts from 1900, so 2005 is 105. tm_mon and tm_yday count from 0, so January is 0
    // and 7 January is day 6.
    EXPECT_EQ(105, t->tm_year);
    EXPECT_EQ(0, t->tm_mon);
    EXPECT_EQ(7, t->tm_mday);
    EXPECT_EQ(10, t->tm_hour);
    EXPECT_EQ(8, t->tm_min);
    EXPECT_EQ(30, t->tm_sec);
    EXPECT_EQ(5, t->tm_wday) << "7 January 2005 was a Friday";
    EXPECT_EQ(6, t->tm_yday);
    time_t stored = 0;
    // time() gives the value both as its result and through the pointer, and the two must agree.
    EXPECT_EQ(now, time(&stored));
    EXPECT_EQ(now, stored);
}

TEST_F(TestClockTest, LocalTimeRunsWithTheVirtualClock) {
    testclock::SetLocalTime(2005, 1, 7, 23, 59, 59);
    time_t start = time(nullptr);
    // 999 ms is cut down to zero whole seconds; one more millisecond completes the second and
    // takes 23:59:59 over midnight.
    testbackend::AdvanceClock(999);
    EXPECT_EQ(start, time(nullptr)) << "not a whole second yet";
    testbackend::AdvanceClock(1);
    time_t later = time(nullptr);
    EXPECT_EQ(start + 1, later);
    struct tm* t = localtime(&later);
    EXPECT_EQ(8, t->tm_mday) << "the next day";
    EXPECT_EQ(0, t->tm_sec);
}

TEST_F(TestClockTest, LocaltimeCanFail) {
    testclock::SetLocalTime(2005, 1, 7, 0, 0, 0);
    testclock::FailLocaltime(true);
    time_t now = time(nullptr);
    EXPECT_EQ(nullptr, localtime(&now));
    // The failure lasts until it is switched off, and then the same time value converts again.
    testclock::FailLocaltime(false);
    EXPECT_NE(nullptr, localtime(&now));
}

TEST_F(TestClockTest, CallsAreCountedAndRecorded) {
    // The calls must be counted and recorded with the real clock as well, not just with a set
    // time.
    testclock::UseRealTime();
    testbackend::ClearCalls();
    time_t now = time(nullptr);
    localtime(&now);
    EXPECT_EQ(1, testclock::TimeCalls());
    EXPECT_EQ(1, testclock::LocaltimeCalls());
    EXPECT_EQ((std::vector<std::string>{"time", "localtime"}), testbackend::CallNames());
}

}  // namespace
