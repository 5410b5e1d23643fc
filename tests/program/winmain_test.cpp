// WinMain and whole runs, from the command line to the exit code, on the test
// backend.
#include "saver_fixture.h"

namespace {

// Pixels here are 0x00RRGGBB, the order of a 32-bit DIB; a COLORREF has red in the low byte
// instead.
const uint32_t kRed = 0x00FF0000;
const uint32_t kWhite = 0x00FFFFFF;

class WinMainTest : public SaverTest {
protected:
    // Returns only when the saver's run is over, so scripted input, failures and startup
    // information must be set before the call, and the record is read after it.
    int Run(const std::string& commandLine) {
        testbackend::SetCommandLine(commandLine.c_str());
        return RunSaverProcess();
    }
    // Gives an empty list when no window was created; callers assert twelve entries before they
    // index it.
    std::vector<int64_t> CreateArgs() {
        std::vector<testbackend::CallRecord> creates = Named("CreateWindowExA");
        EXPECT_EQ(creates.size(), 1u);
        if (creates.empty()) return {};
        // The NUL is added as a char: inside a C string literal it would end the text and drop the
        // title from the comparison.
        EXPECT_EQ(creates[0].bytes, std::string("scr") + '\0' + kTitleBytes);
        return creates[0].args;
    }
};

TEST_F(WinMainTest, FullScreenRunEndsAtAMouseMovement) {
    testbackend::SetScreenSize(1024, 768);
    testbackend::SetCursorPos(200, 300);
    // One pixel to the right of the starting position is enough to end the run.
    testbackend::ScriptAt(1500, testbackend::MoveCursor(201, 300));
    EXPECT_EQ(Run("redclock.scr /s"), 0);

    // The class, with the fields WinMain fills.
    std::vector<testbackend::CallRecord> reg = Named("RegisterClassA");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].bytes, "scr");
    EXPECT_EQ(reg[0].args[1], CS_HREDRAW | CS_VREDRAW);
    EXPECT_EQ(reg[0].args[2], reinterpret_cast<int64_t>(&SaverWndProc));
    EXPECT_EQ(reg[0].args[3], 0);  // cbClsExtra
    EXPECT_EQ(reg[0].args[4], 0);  // cbWndExtra
    // Value takes window and GDI handles, so the module handle, like the cursor below, is cast to
    // HWND to be compared as a number.
    EXPECT_EQ(reg[0].args[5], Value(reinterpret_cast<HWND>(GetModuleHandleA(nullptr))));
    EXPECT_EQ(reg[0].args[6], 0);  // no icon
    EXPECT_EQ(reg[0].args[7], Value(reinterpret_cast<HWND>(LoadCursorA(nullptr, IDC_ARROW))));
    EXPECT_EQ(reg[0].args[8], 0);  // no background brush
    EXPECT_EQ(reg[0].args[9], 0);  // no menu

    // Cursor hidden and composition off before the window exists.
    std::vector<std::string> order = NamesWithout({});
    // Index of the first call of that name, or -1. The chain below starts at RegisterClassA,
    // already known to be recorded, so a call that is absent also fails: without ShowCursor the
    // first comparison asks for an index of 0 or more to be below -1.
    auto position = [&](const char* name) {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == name) return static_cast<int>(i);
        return -1;
    };
    EXPECT_LT(position("RegisterClassA"), position("ShowCursor"));
    EXPECT_LT(position("ShowCursor"), position("WINNLSEnableIME"));
    EXPECT_LT(position("WINNLSEnableIME"), position("CreateWindowExA"));
    EXPECT_EQ(Named("ShowCursor")[0].args[0], FALSE);
    EXPECT_EQ(Named("WINNLSEnableIME")[0].args, (std::vector<int64_t>{0, FALSE}));

    std::vector<int64_t> args = CreateArgs();
    // The entries follow CreateWindowExA's parameters in order. Entries 1 and 2 are the class name
    // and title, whose text CreateArgs has compared.
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(args[0], 0);                               // no extended style
    EXPECT_EQ(args[3], static_cast<int64_t>(WS_POPUP));  // popup alone
    EXPECT_EQ(args[4], 0);
    EXPECT_EQ(args[5], 0);
    EXPECT_EQ(args[6], 1024);
    EXPECT_EQ(args[7], 768);
    EXPECT_EQ(args[8], 0);  // no parent
    EXPECT_EQ(args[9], 0);  // no menu
    EXPECT_EQ(args[11], 0);

    uint32_t window = testbackend::LayerWindows().at(0);
    std::vector<testbackend::CallRecord> show = Named("ShowWindow");
    ASSERT_EQ(show.size(), 1u);
    // No startup information is set in this test, so the default show command is expected, as in
    // the last row of kStartupShows.
    EXPECT_EQ(show[0].args, (std::vector<int64_t>{window, SW_SHOWDEFAULT}));
    EXPECT_EQ(testbackend::CountCalls("UpdateWindow"), 1);

    // Animated for about 1.5 s, then one cleanup.
    int timerMessages = 0;
    // args[1] of a dispatch record is the message number.
    for (const auto& call : Named("DispatchMessageA")) timerMessages += call.args[1] == WM_TIMER;
    // At ten frames a second, 1.5 s holds about 15 ticks; 12 leaves room for a late start.
    EXPECT_GE(timerMessages, 12);
    // The first showing paints too, without a tick, so paints may outnumber timer messages.
    EXPECT_GE(testbackend::CountCalls("EndPaint"), timerMessages);
    EXPECT_EQ(testbackend::CountCalls("PostQuitMessage"), 1);
    // Hiding took the count from 0 to -1, and the cleanup brought it back.
    EXPECT_EQ(testbackend::CursorDisplayCount(), 0);
    EXPECT_TRUE(testbackend::ImeEnabled());
    // The window was never destroyed; it stays until the process ends.
    testbackend::NativeWindow native;
    ASSERT_TRUE(testbackend::GetNativeWindow(window, &native));
    EXPECT_TRUE(native.alive);
    EXPECT_TRUE(native.visible);
    // The picture: the dial's right edge and the label box.
    EXPECT_EQ(testbackend::PixelAt(window, 885, 384), kRed);
    EXPECT_EQ(testbackend::PixelAt(window, 432, 576), kWhite);
}

TEST_F(WinMainTest, FullScreenRunEndsAtAKeyAndIgnoresTheMiddleButton) {
    testbackend::ScriptAt(300, testbackend::Button(WM_MBUTTONDOWN));
    testbackend::ScriptAt(400, testbackend::Wheel(-120));
    testbackend::ScriptAt(500, testbackend::Key(WM_SYSKEYDOWN, 0x79));
    testbackend::ScriptAt(900, testbackend::Key(WM_KEYDOWN, 0x20));
    testbackend::ScriptAt(900, testbackend::Key(WM_KEYDOWN, 0x20));  // queued behind the first
    // The switch is also taken with a dash and in upper case.
    EXPECT_EQ(Run("redclock.scr -S"), 0);
    // Only the key presses posted; both destroy notifications, one cleanup.
    EXPECT_EQ(testbackend::CountCalls("PostMessageA"), 2);
    // Two destroy notifications arrive, yet the quit is posted once, so a repeated cleanup would
    // show here.
    EXPECT_EQ(testbackend::CountCalls("PostQuitMessage"), 1);
    // The clock reached the key press at 900 ms, so none of the three earlier inputs ended the
    // run.
    EXPECT_GE(testbackend::NowMs(), 900u);
}

TEST_F(WinMainTest, PreviewRunEndsWhenTheParentIsDestroyed) {
    testbackend::SetScreenSize(1024, 768);
    // 210 - 10 by 170 - 20 gives 200 by 150, the size the child must take at (0, 0) in its parent.
    uint32_t parent = AddParent(10, 20, 210, 170);
    testbackend::ScriptAt(200, testbackend::MoveCursor(600, 600));   // ignored
    testbackend::ScriptAt(300, testbackend::Key(WM_KEYDOWN, 0x41));  // ignored
    testbackend::ScriptAt(1200, testbackend::DestroyForeign(parent));
    EXPECT_EQ(Run("redclock.scr /p " + std::to_string(parent)), 0);

    std::vector<int64_t> args = CreateArgs();
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(args[3], static_cast<int64_t>(WS_CHILD));
    EXPECT_EQ(args[4], 0);
    EXPECT_EQ(args[5], 0);
    EXPECT_EQ(args[6], 200);
    EXPECT_EQ(args[7], 150);
    EXPECT_EQ(args[8], parent);
    EXPECT_EQ(g_isPreview, 1);
    uint32_t window = testbackend::LayerWindows().at(0);
    testbackend::NativeWindow native;
    ASSERT_TRUE(testbackend::GetNativeWindow(window, &native));
    EXPECT_EQ(native.parent, parent);
    EXPECT_FALSE(native.alive);  // went with its parent
    // Input posted nothing; the platform's destroy ran the cleanup, which
    // shows the cursor once although the preview never hid it.
    EXPECT_EQ(testbackend::CountCalls("PostMessageA"), 0);
    EXPECT_EQ(testbackend::CountCalls("PostQuitMessage"), 1);
    EXPECT_EQ(testbackend::CursorDisplayCount(), 1);
    std::vector<testbackend::CallRecord> ime = Named("WINNLSEnableIME");
    // The single call is the cleanup's, which enables; a preview's start switches nothing off.
    ASSERT_EQ(ime.size(), 1u);
    EXPECT_EQ(ime[0].args[1], TRUE);
    std::vector<testbackend::CallRecord> rect = Named("GetWindowRect");
    ASSERT_EQ(rect.size(), 1u);
    EXPECT_EQ(rect[0].args[0], parent);
}

// A window being created shows that the handle was understood, since a parent that names no window
// creates none (see kEarlyEnds).
TEST_F(WinMainTest, PreviewHandleInSignedForm) {
    uint32_t parent = AddParent(0, 0, 152, 112);
    testbackend::ScriptAt(100, testbackend::DestroyForeign(parent));
    // The launcher may pass a handle's signed decimal form.
    int32_t asSigned = static_cast<int32_t>(parent | 0u);
    EXPECT_EQ(Run("redclock.scr /P " + std::to_string(asSigned)), 0);
    EXPECT_EQ(testbackend::CountCalls("CreateWindowExA"), 1);
}

// The comment text also makes the test's name through CaseName, so rows must still differ once
// punctuation is folded to underscores.
struct EarlyEnd {
    const char* comment;
    const char* commandLine;
};

// The row's comment stands for it in the test's name and its messages.
void PrintTo(const EarlyEnd& row, std::ostream* out) { *out << row.comment; }

// clang-format off
const EarlyEnd kEarlyEnds[] = {
    {"the configuration switch", "redclock.scr /c"},
    {"the configuration switch with a handle", "redclock.scr /c:1234"},
    {"no switch at all", "redclock.scr"},
    {"a preview parent that names no window", "redclock.scr /p 987654"},
    {"a preview parent of 0", "redclock.scr /p"},
};
// clang-format on

class WinMainEarlyEndTest : public WinMainTest, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(WinMainEarlyEndTest, CreatesNoWindow) {
    EXPECT_EQ(Run(GetParam().commandLine), 0);
    // The class is registered before the switch is read, so even these runs register it once.
    EXPECT_EQ(testbackend::CountCalls("RegisterClassA"), 1);
    EXPECT_EQ(testbackend::CountCalls("CreateWindowExA"), 0);
    EXPECT_EQ(testbackend::CountCalls("ShowCursor"), 0);
    EXPECT_EQ(testbackend::CountCalls("WINNLSEnableIME"), 0);
    // The message loop is never entered, which is why no input is scripted to end these runs.
    EXPECT_EQ(testbackend::CountCalls("GetMessageA"), 0);
    EXPECT_EQ(testbackend::CursorDisplayCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(EarlyEnds, WinMainEarlyEndTest, ::testing::ValuesIn(kEarlyEnds),
                         [](const ::testing::TestParamInfo<EarlyEnd>& info) {
                             return CaseName(info.param.comment);
                         });

// A class name can be registered once per process, so taking "scr" first makes the program's own
// registration fail.
TEST_F(WinMainTest, FailedRegistrationEndsBeforeTheModeIsRead) {
    WNDCLASSA taken;
    memset(&taken, 0, sizeof taken);
    taken.lpfnWndProc = DefWindowProcA;
    taken.lpszClassName = "scr";
    ASSERT_NE(RegisterClassA(&taken), 0);
    // Clears the test's own registration from the record, so the counts below come from the run
    // alone.
    testbackend::ClearCalls();
    EXPECT_EQ(Run("redclock.scr /s"), 0);
    EXPECT_EQ(testbackend::CountCalls("ShowCursor"), 0);
    EXPECT_EQ(testbackend::CountCalls("CreateWindowExA"), 0);
}

TEST_F(WinMainTest, FullScreenWindowThatCannotBeMadeEndsTheRun) {
    // The failure comes after the cursor is hidden and the IME disabled, so this run has both to
    // undo.
    testbackend::FailCreateNativeWindow(true);
    EXPECT_EQ(Run("redclock.scr /s"), 0);
    EXPECT_EQ(testbackend::CountCalls("GetMessageA"), 0);
    // What the start switched off comes back.
    EXPECT_EQ(testbackend::CursorDisplayCount(), 0);
    EXPECT_TRUE(testbackend::ImeEnabled());
}

// The first two rows differ in the command and show that it is passed on; the first and third
// differ only in the flag and show that the flag decides.
struct StartupShow {
    const char* comment;
    DWORD flags;
    WORD show;
    int64_t expected;
};

// The row's comment stands for it in the test's name and its messages.
void PrintTo(const StartupShow& row, std::ostream* out) { *out << row.comment; }

// clang-format off
const StartupShow kStartupShows[] = {
    {"flag set: its wShowWindow", STARTF_USESHOWWINDOW, SW_SHOWNORMAL, SW_SHOWNORMAL},
    {"flag set, another command", STARTF_USESHOWWINDOW, SW_SHOW, SW_SHOW},
    {"flag clear: SW_SHOWDEFAULT, whatever wShowWindow holds", 0, SW_SHOWNORMAL, SW_SHOWDEFAULT},
};
// clang-format on

class WinMainShowTest : public WinMainTest, public ::testing::WithParamInterface<StartupShow> {};

TEST_P(WinMainShowTest, ShowCommandFromTheStartupInformation) {
    const StartupShow& row = GetParam();
    testbackend::SetStartupInfo(row.flags, row.show);
    // Ends the run; by then ShowWindow has been called.
    testbackend::ScriptAt(150, testbackend::Button(WM_LBUTTONDOWN));
    EXPECT_EQ(Run("redclock.scr /s"), 0);
    std::vector<testbackend::CallRecord> show = Named("ShowWindow");
    ASSERT_EQ(show.size(), 1u);
    EXPECT_EQ(show[0].args[1], row.expected);
}

INSTANTIATE_TEST_SUITE_P(StartupShows, WinMainShowTest, ::testing::ValuesIn(kStartupShows),
                         [](const ::testing::TestParamInfo<StartupShow>& info) {
                             return CaseName(info.param.comment);
                         });

TEST_F(WinMainTest, FailedTimerRunsWithoutAnimationAndInputStillEndsIt) {
    testbackend::FailSetTimer(true);
    testbackend::ScriptAt(2000, testbackend::Button(WM_RBUTTONDOWN));
    EXPECT_EQ(Run("redclock.scr /s"), 0);
    EXPECT_EQ(testbackend::MessageBoxes().size(), 1u);
    // Exact comparison is fine: without a tick the value is still the 0.0 that SetUp stored.
    EXPECT_EQ(g_tenthTicks, 0.0);
    // Only the first showing painted.
    EXPECT_EQ(testbackend::CountCalls("EndPaint"), 1);
    EXPECT_EQ(testbackend::CursorDisplayCount(), 0);
}

TEST_F(WinMainTest, DisplayAskingToEndRunsTheCleanup) {
    // No user input here: the end comes from the display side, and must lead to the same single
    // cleanup as a key or a mouse movement.
    testbackend::ScriptAt(500, testbackend::RequestEnd());
    EXPECT_EQ(Run("redclock.scr /s"), 0);
    EXPECT_EQ(testbackend::CountCalls("PostQuitMessage"), 1);
    EXPECT_EQ(testbackend::CursorDisplayCount(), 0);
}

TEST_F(WinMainTest, ArgumentListEntryZeroIsTheModulePath) {
    testbackend::ScriptAt(100, testbackend::Key(WM_KEYDOWN, 0x41));
    // The quoted path contains a space but counts as one argument, which gives three with /s and
    // extra. The unknown word does not keep /s from being obeyed.
    EXPECT_EQ(Run("\"C:\\Program Files\\x.scr\" /s extra"), 0);
    // The list is still there after the run; TearDown frees it.
    ASSERT_EQ(g_arguments.count, 3);
    char path[1024];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // Entry 0 is compared with the module's real path, not with the path typed in the command
    // line. n is the length without the terminator.
    EXPECT_EQ(std::string(g_arguments.entries[0]), std::string(path, n));
    EXPECT_STREQ(g_arguments.entries[1], "/s");
    EXPECT_STREQ(g_arguments.entries[2], "extra");
}

}  // namespace
