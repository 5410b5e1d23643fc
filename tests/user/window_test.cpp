// Windows: classes, creation, geometry, visibility, destruction, the default
// window procedure and the paint bracket.
#include "user_fixture.h"

#include <vector>

namespace {

using WindowTest = UserTest;

// PixelAt gives pixels with a zero top byte. The tests below tell painted from unpainted by these
// two: an untouched window pixel reads black, and the default brush paints white.
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;

// Turns a handle into the id the test backend uses for the same window. The cast goes through
// uintptr_t because a pointer can't be cast straight to a narrower integer.
uint32_t Id(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }

::testing::AssertionResult RectIs(const RECT& r, LONG l, LONG t, LONG rr, LONG b) {
    if (r.left == l && r.top == t && r.right == rr && r.bottom == b)
        return ::testing::AssertionSuccess();
    // The failure carries the actual rectangle, so EXPECT_TRUE(RectIs(...)) prints the four edges
    // instead of just "false".
    return ::testing::AssertionFailure()
           << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

TEST_F(WindowTest, ClassNamesRegisterOnce) {
    EXPECT_NE(0, RegisterTestClass());
    EXPECT_EQ(0, RegisterTestClass()) << "the same name again";
    WNDCLASSA upper = {};
    upper.lpfnWndProc = LoggingProc;
    upper.lpszClassName = "T";
    // The class is still registered as "t", and "T" counts as the same name. The procedure is
    // filled in so that the name is what the two registrations have in common.
    EXPECT_EQ(0, RegisterClassA(&upper)) << "class names ignore ASCII case";
}

// RegisterTestClass is left out on purpose: SetUp has reset the backend, so the class "t" that
// Popup asks for does not exist.
TEST_F(WindowTest, AnUnknownClassCreatesNothing) {
    EXPECT_EQ(nullptr, Popup(0, 0, 10, 10));
    EXPECT_TRUE(testbackend::LayerWindows().empty());
}

TEST_F(WindowTest, TheClassAtomNamesTheClassToo) {
    ATOM atom = RegisterTestClass();
    // MAKEINTRESOURCEA puts the atom into the pointer value itself. The class name argument is
    // then a small number and not the address of a string, and must not be read as one.
    HWND hwnd = CreateWindowExA(0, MAKEINTRESOURCEA(atom), "", WS_POPUP, 0, 0, 5, 5, nullptr,
                                nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, hwnd);
}

TEST_F(WindowTest, PopupIsCreatedHiddenAtItsScreenPosition) {
    RegisterTestClass();
    HWND hwnd = Popup(30, 40, 200, 100);
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(testbackend::LastLayerWindow(), Id(hwnd)) << "the HWND is the native id";
    // Sent during CreateWindowExA, before it returns.
    EXPECT_EQ((std::vector<UINT>{WM_NCCREATE, WM_CREATE}), MessagesTo(hwnd));
    RECT r;
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    // Right and bottom are position plus size: 30 + 200 = 230 and 40 + 100 = 140. The client
    // rectangle below has the same size but starts at 0, 0, since a popup here has no border.
    EXPECT_TRUE(RectIs(r, 30, 40, 230, 140));
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    EXPECT_TRUE(RectIs(r, 0, 0, 200, 100));
    testbackend::NativeWindow native;
    ASSERT_TRUE(testbackend::GetNativeWindow(Id(hwnd), &native));
    EXPECT_FALSE(native.visible);
    EXPECT_EQ(0u, native.parent);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(WindowTest, RefusedCreationDestroysTheWindowAgain) {
    RegisterTestClass();
    // LoggingProc returns this for WM_CREATE, and -1 there makes CreateWindowExA give up. It has
    // to be set before Popup, because the message is sent during creation.
    g_behaviour.createResult = -1;
    EXPECT_EQ(nullptr, Popup(0, 0, 10, 10));
    // LayerWindows still lists a window after its destruction. The one entry is the refused
    // window, and the alive flag checked below tells that it is gone.
    ASSERT_EQ(1u, testbackend::LayerWindows().size());
    uint32_t id = testbackend::LayerWindows()[0];
    // AllMessages and not MessagesTo, since Popup returned null and there is no handle to filter
    // by.
    EXPECT_EQ((std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}), AllMessages());
    testbackend::NativeWindow native;
    ASSERT_TRUE(testbackend::GetNativeWindow(id, &native));
    EXPECT_FALSE(native.alive);
}

TEST_F(WindowTest, FailedNativeWindowCreatesNothing) {
    RegisterTestClass();
    testbackend::FailCreateNativeWindow(true);
    EXPECT_EQ(nullptr, Popup(0, 0, 10, 10));
    // The class exists here, so the failure comes from the native window alone, and it must come
    // before WM_NCCREATE: the procedure never hears of a window that was not made.
    EXPECT_TRUE(g_delivered.empty());
}

TEST_F(WindowTest, ChildOfAForeignWindowSitsInItsClientArea) {
    RegisterTestClass();
    // A preview area with a 2-pixel border.
    uint32_t parent = testbackend::AddForeignWindow(RECT{10, 20, 210, 170}, RECT{2, 2, 198, 148});
    HWND hParent = reinterpret_cast<HWND>(static_cast<uintptr_t>(parent));
    RECT r;
    ASSERT_TRUE(GetWindowRect(hParent, &r));
    EXPECT_TRUE(RectIs(r, 10, 20, 210, 170));
    ASSERT_TRUE(GetClientRect(hParent, &r));
    // The second rectangle given to AddForeignWindow is the client area relative to the window:
    // 198 - 2 = 196 wide and 148 - 2 = 146 high.
    EXPECT_TRUE(RectIs(r, 0, 0, 196, 146));

    // Larger than the parent's 196 x 146 client area on purpose. The child keeps its full size, so
    // from the client origin at 10 + 2, 20 + 2 it reaches 12 + 200 = 212 and 22 + 150 = 172.
    HWND child = Child(hParent, 0, 0, 200, 150);
    ASSERT_NE(nullptr, child);
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_TRUE(RectIs(r, 12, 22, 212, 172)) << "at the parent's client origin";
    ASSERT_TRUE(GetClientRect(child, &r));
    EXPECT_TRUE(RectIs(r, 0, 0, 200, 150));
    testbackend::NativeWindow native;
    ASSERT_TRUE(testbackend::GetNativeWindow(Id(child), &native));
    EXPECT_EQ(parent, native.parent);
}

// The backend is told which kind of native window to make: a top-level
// window is the full-screen kind (the subset has no framed windows), a
// WS_CHILD window a child, inside a foreign parent or one of ours.
TEST_F(WindowTest, TheNativeWindowKindFollowsTheStyle) {
    RegisterTestClass();
    uint32_t foreign = testbackend::AddForeignWindow(RECT{0, 0, 100, 80}, RECT{0, 0, 100, 80});
    HWND hForeign = reinterpret_cast<HWND>(static_cast<uintptr_t>(foreign));
    HWND popup = Popup(0, 0, 40, 30);
    ASSERT_NE(nullptr, popup);
    HWND overlapped = CreateWindowExA(0, "t", "", WS_OVERLAPPED, 0, 0, 20, 20, nullptr, nullptr,
                                      nullptr, nullptr);
    ASSERT_NE(nullptr, overlapped);
    // The two children are created while the table is being filled, so their parents must exist by
    // now. A failed creation shows up as a null hwnd in the loop, reported under the row's name.
    struct Row {
        const char* what;
        HWND hwnd;
        backend::WindowKind kind;
        uint32_t parent;
    } rows[] = {
        {"a popup at the top level", popup, backend::kFullScreen, 0},
        {"an overlapped window at the top level", overlapped, backend::kFullScreen, 0},
        {"a child of a foreign window", Child(hForeign, 0, 0, 50, 40), backend::kChild, foreign},
        {"a child of our popup", Child(popup, 2, 3, 10, 10), backend::kChild, Id(popup)},
    };
    for (const Row& row : rows) {
        ASSERT_NE(nullptr, row.hwnd) << row.what;
        testbackend::NativeWindow native;
        ASSERT_TRUE(testbackend::GetNativeWindow(Id(row.hwnd), &native)) << row.what;
        EXPECT_EQ(row.kind, native.kind) << row.what;
        EXPECT_EQ(row.parent, native.parent) << row.what;
    }
}

// WS_CHILD needs a parent that names a window. Both rows must fail before anything happens, which
// is why the log and the native window list are checked once, after the loop.
TEST_F(WindowTest, ChildWithoutAParentWindowIsNotCreated) {
    RegisterTestClass();
    struct Row {
        const char* what;
        uintptr_t parent;
    } rows[] = {
        {"null parent", 0},
        {"a handle that names no window", 0x9999},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(nullptr, Child(reinterpret_cast<HWND>(row.parent), 0, 0, 10, 10)) << row.what;
    }
    EXPECT_TRUE(g_delivered.empty()) << "no message is sent";
    EXPECT_TRUE(testbackend::LayerWindows().empty()) << "no native window is made";
}

TEST_F(WindowTest, GeometryOfAnUnknownWindowFailsAndLeavesTheRect) {
    // Four different values, so that a failing call that cleared or partly wrote the rectangle
    // would be caught.
    RECT r = {1, 2, 3, 4};
    EXPECT_FALSE(GetWindowRect(reinterpret_cast<HWND>(0x4321), &r));
    EXPECT_TRUE(RectIs(r, 1, 2, 3, 4));
    EXPECT_FALSE(GetWindowRect(nullptr, &r));
    EXPECT_FALSE(GetClientRect(reinterpret_cast<HWND>(0x4321), &r));
    EXPECT_TRUE(RectIs(r, 1, 2, 3, 4));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x4321)));
}

TEST_F(WindowTest, ShowWindowReturnsThePreviousVisibility) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    testbackend::NativeWindow native;
    // FALSE is no failure here: ShowWindow returns whether the window was visible before the call,
    // and a new popup was hidden. The native window checked next shows that the call did take
    // effect.
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOWNORMAL));
    ASSERT_TRUE(testbackend::GetNativeWindow(Id(hwnd), &native));
    EXPECT_TRUE(native.visible);
    EXPECT_TRUE(ShowWindow(hwnd, SW_SHOW));
    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
    ASSERT_TRUE(testbackend::GetNativeWindow(Id(hwnd), &native));
    EXPECT_FALSE(native.visible);
    EXPECT_FALSE(ShowWindow(hwnd, SW_HIDE));
}

// SW_SHOWDEFAULT takes its command from the startup info, but only if STARTF_USESHOWWINDOW is set.
// The first row has SW_HIDE in the show field without the flag, so the field must be ignored and
// the window shown.
TEST_F(WindowTest, ShowDefaultTakesTheLaunchersShowCommand) {
    RegisterTestClass();
    struct Row {
        const char* what;
        DWORD flags;
        WORD show;
        bool visible;
    } rows[] = {
        {"no show command: shown normally", 0, SW_HIDE, true},
        {"the launcher asks for hidden", STARTF_USESHOWWINDOW, SW_HIDE, false},
        {"the launcher asks for shown", STARTF_USESHOWWINDOW, SW_SHOW, true},
    };
    for (const Row& row : rows) {
        testbackend::SetStartupInfo(row.flags, row.show);
        // Each row gets a new, hidden window, so the visibility one row left behind can't decide
        // the next.
        HWND hwnd = Popup(0, 0, 10, 10);
        ShowWindow(hwnd, SW_SHOWDEFAULT);
        testbackend::NativeWindow native;
        ASSERT_TRUE(testbackend::GetNativeWindow(Id(hwnd), &native));
        EXPECT_EQ(row.visible, native.visible) << row.what;
    }
}

TEST_F(WindowTest, FirstShowingPaintsTheWholeClientAreaThroughUpdateWindow) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 40, 30);
    // Drops WM_NCCREATE and WM_CREATE, so that the exact lists below hold only what showing and
    // updating send.
    g_delivered.clear();
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_EQ((std::vector<UINT>{WM_SHOWWINDOW}), AllMessages()) << "nothing painted yet";
    g_delivered.clear();
    UpdateWindow(hwnd);
    // WM_PAINT sent at once; its default handling runs BeginPaint, which
    // sends the erase the showing asked for.
    EXPECT_EQ((std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}), AllMessages());
    g_delivered.clear();
    // With the region empty, UpdateWindow sends nothing. Several tests below use it this way, as a
    // probe for whether anything is left to paint.
    UpdateWindow(hwnd);
    EXPECT_TRUE(g_delivered.empty()) << "the region was validated";
}

TEST_F(WindowTest, UpdateWindowLeavesAHiddenWindowAlone) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 40, 30);
    // Without this request the test would also pass for a window that merely had nothing to paint.
    // It is meant to pass because the window is hidden.
    InvalidateRect(hwnd, nullptr, TRUE);
    g_delivered.clear();
    UpdateWindow(hwnd);
    EXPECT_TRUE(g_delivered.empty());
}

TEST_F(WindowTest, VisibleStyleShowsTheWindowAtCreation) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10, WS_VISIBLE);
    // WM_SHOWWINDOW comes last: the window is shown only after the procedure has accepted
    // WM_CREATE, but still before CreateWindowExA returns.
    EXPECT_EQ((std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW}), MessagesTo(hwnd));
    testbackend::NativeWindow native;
    ASSERT_TRUE(testbackend::GetNativeWindow(Id(hwnd), &native));
    EXPECT_TRUE(native.visible);
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildrenAfterIt) {
    RegisterTestClass();
    HWND parent = Popup(0, 0, 100, 100);
    HWND child = Child(parent, 10, 10, 50, 50);
    // Three levels are needed to tell the two orders apart: a single child would not show whether
    // the walk goes on below it or which of two descendants ends first.
    HWND grandchild = Child(child, 1, 1, 5, 5);
    g_delivered.clear();
    EXPECT_TRUE(DestroyWindow(parent));
    // WM_DESTROY from the top down, WM_NCDESTROY from the bottom up.
    std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_DESTROY},       {child, WM_DESTROY},   {grandchild, WM_DESTROY},
        {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY},
    };
    // An ASSERT, as the loop below indexes g_delivered up to the expected size and would run past
    // the end of a shorter log.
    ASSERT_EQ(expected.size(), g_delivered.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, g_delivered[i].hwnd) << i;
        EXPECT_EQ(expected[i].second, g_delivered[i].message) << i;
    }
    for (HWND h : {parent, child, grandchild}) {
        EXPECT_FALSE(IsWindow(h));
        testbackend::NativeWindow native;
        // The backend keeps the record of a destroyed window, so the lookup succeeds and only its
        // alive flag changes.
        ASSERT_TRUE(testbackend::GetNativeWindow(Id(h), &native));
        EXPECT_FALSE(native.alive);
    }
    EXPECT_FALSE(DestroyWindow(parent)) << "already gone";
}

TEST_F(WindowTest, DestroyingTheForeignParentDestroysTheChild) {
    RegisterTestClass();
    uint32_t parent = testbackend::AddForeignWindow(RECT{0, 0, 50, 50}, RECT{0, 0, 50, 50});
    HWND child = Child(reinterpret_cast<HWND>(static_cast<uintptr_t>(parent)), 0, 0, 50, 50);
    g_delivered.clear();
    // The program makes no DestroyWindow call here. The child still has to get both messages, as
    // losing its parent is how a window embedded in another program's window learns that it should
    // end.
    testbackend::DestroyForeignWindow(parent);
    EXPECT_EQ((std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}), MessagesTo(child));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(parent))));
}

// The first handle names a live window that the layer did not create, the second names none.
// DestroyWindow returns FALSE for both.
TEST_F(WindowTest, DestroyWindowRefusesWindowsThatAreNotOurs) {
    uint32_t foreign = testbackend::AddForeignWindow(RECT{0, 0, 5, 5}, RECT{0, 0, 5, 5});
    EXPECT_FALSE(DestroyWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(foreign))));
    EXPECT_FALSE(DestroyWindow(reinterpret_cast<HWND>(0x5555)));
}

TEST_F(WindowTest, DefaultCloseDestroysTheWindow) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    g_delivered.clear();
    // Called directly and not through LoggingProc, so WM_CLOSE itself is not in the log. The two
    // messages found there come from the destruction it sets off.
    EXPECT_EQ(0, DefWindowProcA(hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ((std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}), MessagesTo(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, DefaultHandlingOfOtherMessagesDoesNothing) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    ShowAndPaint(hwnd);
    // Input the saver leaves to the default: nothing happens, 0 comes back.
    for (UINT message : {WM_SYSKEYDOWN, WM_MBUTTONDOWN, WM_MOUSEWHEEL, WM_LBUTTONUP, WM_CHAR,
                         WM_KEYDOWN, WM_MOUSEMOVE}) {
        EXPECT_EQ(0, DefWindowProcA(hwnd, message, 0, 0)) << "message 0x" << std::hex << message;
    }
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(g_delivered.empty());
    // The one default in this test that is not 0. In Win32 a zero result for WM_NCCREATE stops the
    // creation, so a default of 0 would keep a window from being made.
    EXPECT_EQ(TRUE, DefWindowProcA(hwnd, WM_NCCREATE, 0, 0)) << "creation goes on";
}

TEST_F(WindowTest, EraseWithoutAClassBrushPaintsNothing) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 8, 8);
    ShowAndPaint(hwnd);
    // Taken after the first painting, so the comparison below covers the erase alone: with no
    // brush it must not even present the window again.
    int presents = testbackend::PresentCount(Id(hwnd));
    HDC dc = GetDC(hwnd);
    // The result 0 says that the background was not erased. BeginPaint passes this on as fErase,
    // which the next test checks.
    EXPECT_EQ(0, DefWindowProcA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(presents, testbackend::PresentCount(Id(hwnd)));
    EXPECT_EQ(kBlack, testbackend::PixelAt(Id(hwnd), 3, 3));
}

TEST_F(WindowTest, BeginPaintErasesOnlyWhenAsked) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 20, 20);
    ShowAndPaint(hwnd);
    struct Row {
        const char* what;
        BOOL erase;
        int eraseMessages;
        BOOL fErase;  // with no class brush, the erase is left to the program
    } rows[] = {
        {"invalidated without erase", FALSE, 0, FALSE},
        {"invalidated with erase", TRUE, 1, TRUE},
    };
    for (const Row& row : rows) {
        // Cleared in every row, since the count of erase messages below takes in the whole log.
        g_delivered.clear();
        InvalidateRect(hwnd, nullptr, row.erase);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        ASSERT_NE(nullptr, dc) << row.what;
        EXPECT_EQ(dc, ps.hdc) << row.what;
        EXPECT_EQ(row.eraseMessages, CountDelivered(hwnd, WM_ERASEBKGND)) << row.what;
        if (row.eraseMessages) {
            // The erase is the last message BeginPaint sends here, so it is at the back of the
            // log. Its wParam must be the very DC that BeginPaint returns.
            EXPECT_EQ(reinterpret_cast<WPARAM>(dc), g_delivered.back().wParam) << row.what;
        }
        // Asked to erase, the window without a brush leaves the work undone and fErase is TRUE.
        // When no erase was requested it is FALSE, although nothing was erased then either.
        EXPECT_EQ(row.fErase, ps.fErase) << row.what;
        EXPECT_TRUE(RectIs(ps.rcPaint, 0, 0, 20, 20)) << row.what;
        EXPECT_TRUE(EndPaint(hwnd, &ps));
        g_delivered.clear();
        // Painting is over and nothing was drawn, so a WM_PAINT here would mean that the region
        // had outlived BeginPaint.
        UpdateWindow(hwnd);
        EXPECT_TRUE(g_delivered.empty()) << row.what << ": BeginPaint validated the region";
    }
}

TEST_F(WindowTest, ClassBrushErasesTheBackground) {
    // A stock object, so the test has no brush to delete afterwards.
    RegisterTestClass(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HWND hwnd = Popup(0, 0, 6, 6);
    ShowWindow(hwnd, SW_SHOW);
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EXPECT_FALSE(ps.fErase) << "the default handling erased it";
    EndPaint(hwnd, &ps);
    EXPECT_EQ(kWhite, testbackend::PixelAt(Id(hwnd), 0, 0));
    // The last pixel of the 6 x 6 window. Together with 0, 0 it shows that the erase reached
    // opposite corners.
    EXPECT_EQ(kWhite, testbackend::PixelAt(Id(hwnd), 5, 5));
}

TEST_F(WindowTest, InvalidationsAccumulateIntoOneRegion) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 100, 50);
    // Uses up the region from the first showing, which covers the whole client area and would
    // swallow the small rectangles below. It also clears the log for the count of erase messages.
    ShowAndPaint(hwnd);
    RECT a = {10, 10, 20, 20};
    RECT b = {30, 5, 40, 15};
    InvalidateRect(hwnd, &a, FALSE);
    InvalidateRect(hwnd, &b, TRUE);  // either invalidation's erase request counts
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    // The smallest rectangle around both: left is the lesser of 10 and 30, top of 10 and 5, right
    // the greater of 20 and 40, bottom of 20 and 15. It also covers points that lie in neither.
    EXPECT_TRUE(RectIs(ps.rcPaint, 10, 5, 40, 20));
    EXPECT_EQ(1, CountDelivered(hwnd, WM_ERASEBKGND));
    EndPaint(hwnd, &ps);
}

TEST_F(WindowTest, InvalidationIsClippedToTheClientArea) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 100, 50);
    ShowAndPaint(hwnd);
    RECT outside = {200, 200, 300, 300};
    // TRUE although nothing is left after clipping: the result tells that the window exists. The
    // unknown handle at the end of this test gives FALSE.
    EXPECT_TRUE(InvalidateRect(hwnd, &outside, TRUE));
    UpdateWindow(hwnd);
    EXPECT_TRUE(g_delivered.empty()) << "nothing of the client area was invalidated";
    RECT overlapping = {-5, -5, 10, 10};
    InvalidateRect(hwnd, &overlapping, FALSE);
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    // The corner at -5, -5 is cut back to 0, 0, while 10, 10 lies inside the client area and
    // stays.
    EXPECT_TRUE(RectIs(ps.rcPaint, 0, 0, 10, 10));
    EndPaint(hwnd, &ps);
    EXPECT_FALSE(InvalidateRect(reinterpret_cast<HWND>(0x4444), nullptr, TRUE));
}

TEST_F(WindowTest, PaintDcIsClippedToTheUpdateRegion) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 20, 20);
    ShowAndPaint(hwnd);
    RECT part = {5, 5, 10, 10};
    InvalidateRect(hwnd, &part, FALSE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // Fills the whole client area, so the pixels that stay black below were held back by the DC's
    // clipping and not by the size of the fill.
    PatBlt(dc, 0, 0, 20, 20, PATCOPY);  // a window DC starts with the white brush
    EndPaint(hwnd, &ps);
    EXPECT_EQ(kWhite, testbackend::PixelAt(Id(hwnd), 5, 5));
    // Right and bottom are exclusive: with the region ending at 10, pixel 9 is the last one
    // painted and pixel 10 is already outside.
    EXPECT_EQ(kWhite, testbackend::PixelAt(Id(hwnd), 9, 9));
    EXPECT_EQ(kBlack, testbackend::PixelAt(Id(hwnd), 4, 5)) << "left of the region";
    EXPECT_EQ(kBlack, testbackend::PixelAt(Id(hwnd), 10, 9)) << "right of the region";
    EXPECT_EQ(kBlack, testbackend::PixelAt(Id(hwnd), 9, 10)) << "below the region";
}

TEST_F(WindowTest, ChildIsClippedToItsParentsClientArea) {
    RegisterTestClass();
    // A bordered preview area: 100 x 80 outside, 90 x 70 inside.
    uint32_t parent = testbackend::AddForeignWindow(RECT{0, 0, 100, 80}, RECT{5, 5, 95, 75});
    // As large as the parent's outer size, so it sticks out of the client area on the right and at
    // the bottom.
    HWND child = Child(reinterpret_cast<HWND>(static_cast<uintptr_t>(parent)), 0, 0, 100, 80);
    ShowWindow(child, SW_SHOW);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(child, &ps);
    // The child starts at the parent's client origin, so in its own coordinates the visible part
    // is 95 - 5 = 90 wide and 75 - 5 = 70 high.
    EXPECT_TRUE(RectIs(ps.rcPaint, 0, 0, 90, 70));
    PatBlt(dc, 0, 0, 100, 80, PATCOPY);
    EndPaint(child, &ps);
    // The last visible pixel in both directions; the two checks below step just past it, one
    // across and one down.
    EXPECT_EQ(kWhite, testbackend::PixelAt(Id(child), 89, 69));
    EXPECT_EQ(kBlack, testbackend::PixelAt(Id(child), 90, 10))
        << "beyond the parent's client width";
    EXPECT_EQ(kBlack, testbackend::PixelAt(Id(child), 10, 70)) << "beyond its client height";
}

TEST_F(WindowTest, ChildOfAHiddenParentIsNotPainted) {
    RegisterTestClass();
    HWND parent = Popup(0, 0, 50, 50);
    HWND child = Child(parent, 0, 0, 10, 10);
    // Shows the child itself, yet it stays off the screen as long as its parent is hidden, so the
    // UpdateWindow below sends nothing.
    ShowWindow(child, SW_SHOW);
    g_delivered.clear();
    UpdateWindow(child);
    EXPECT_TRUE(g_delivered.empty());
    ShowWindow(parent, SW_SHOW);  // brings the child on the screen, to be painted whole
    g_delivered.clear();
    // The child is not shown a second time. Showing the parent alone has to leave the child with a
    // full region and an erase request.
    UpdateWindow(child);
    EXPECT_EQ((std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}), MessagesTo(child));
}

TEST_F(WindowTest, ScreenDcCoversTheWholeScreen) {
    testbackend::SetScreenSize(64, 32);
    HDC dc = GetDC(nullptr);
    ASSERT_NE(nullptr, dc);
    PatBlt(dc, 0, 0, 64, 32, PATCOPY);
    // ReleaseDC returns 1 for a DC it let go and 0 for one it no longer knows, so a second release
    // is reported and does no more than that.
    EXPECT_EQ(1, ReleaseDC(nullptr, dc));
    EXPECT_EQ(0, ReleaseDC(nullptr, dc)) << "released already";
    // Window id 0 stands for the screen in PixelAt, as a null HWND does in GetDC.
    EXPECT_EQ(kWhite, testbackend::PixelAt(0, 0, 0));
    EXPECT_EQ(kWhite, testbackend::PixelAt(0, 63, 31));
}

TEST_F(WindowTest, WindowDcsAreReturnedToGdi) {
    RegisterTestClass();
    HWND hwnd = Popup(0, 0, 10, 10);
    ShowWindow(hwnd, SW_SHOW);
    // Counted after the window is shown, so objects made once for the window itself don't look
    // like a leak.
    int before = testbackend::LiveGdiObjectCount();
    // Each round takes a DC in two ways: directly with GetDC, and through the BeginPaint that the
    // default WM_PAINT handling runs. Five rounds make a DC left over by either way add up.
    for (int i = 0; i < 5; ++i) {
        ReleaseDC(hwnd, GetDC(hwnd));
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
    }
    EXPECT_EQ(before, testbackend::LiveGdiObjectCount());
}

TEST_F(WindowTest, CreationIsRecordedWithClassNameAndTitle) {
    RegisterTestClass();
    testbackend::ClearCalls();
    HWND hwnd = Popup(3, 4, 5, 6);
    std::vector<testbackend::CallRecord> calls = testbackend::CallsNamed("CreateWindowExA");
    ASSERT_EQ(1u, calls.size());
    // Class name, NUL, title: 1 + 1 + 5 = 7 bytes. The length is given so that the string does not
    // end at the NUL.
    EXPECT_EQ(std::string("t\0title", 7), calls[0].bytes);
    // One entry for each parameter of CreateWindowExA, in order: index 3 is the style, 4 is x and
    // 7 is the height. The size is an ASSERT because the lines below index into it.
    ASSERT_EQ(12u, calls[0].args.size());
    EXPECT_EQ(static_cast<int64_t>(WS_POPUP), calls[0].args[3]);
    EXPECT_EQ(3, calls[0].args[4]);
    EXPECT_EQ(6, calls[0].args[7]);
    // The calls the layer makes inside itself (DefWindowProcA's own) are
    // not in the record; only the procedure's calls to DefWindowProcA are.
    EXPECT_EQ(0, testbackend::CountCalls("BeginPaint"));
    (void)hwnd;
}

}  // namespace
