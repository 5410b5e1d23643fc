// redclock-hack on a real X server, inside host windows that the tests make
// themselves: each test starts its own Xvfb, plays the host (a window with a
// border, its own cursor and input), runs build/bin/redclock-hack in it and
// reads the screen back. Time limits are safety limits for a hung program,
// never speed requirements; the figures test prints the times it saw.
#include "face_checks.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

const uint32_t kGreen = 0x00FF00;  // the hosts' borders

std::string HackPath() { return REDCLOCK_HACK_PATH; }

std::string Hex(Window id, bool upperX, bool upperDigits) {
    char text[32];
    snprintf(text, sizeof text, upperDigits ? "%lX" : "%lx", static_cast<unsigned long>(id));
    return std::string(upperX ? "0X" : "0x") + text;
}

// ---- The host --------------------------------------------------------------------

struct Host {
    Window id;
    int x, y;           // outer top-left corner, root coordinates
    int width, height;  // inside size
    int border;
};

// The next window id has letters among its hex digits, so that the case of
// the digits matters to the id forms (ids are handed out in order).
void SkipToLetteredId(Display* display) {
    for (int i = 0; i < 64; ++i) {
        // Each pixmap takes the next id.
        Pixmap spent = XCreatePixmap(display, DefaultRootWindow(display), 1, 1,
                                     static_cast<unsigned>(DefaultDepth(display, 0)));
        XFreePixmap(display, spent);
        char text[32];
        snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(spent + 1));
        if (strpbrk(text, "abcdef")) return;
    }
}

// A mapped host window with a green border, black inside, that selects the
// input a host reads.
Host MakeHost(Display* display, int x, int y, int width, int height, int border) {
    SkipToLetteredId(display);
    Window id = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height),
                                    static_cast<unsigned>(border), kGreen, kBlack);
    XSelectInput(display, id, ButtonPressMask | KeyPressMask | PointerMotionMask);
    XMapWindow(display, id);
    XSync(display, False);
    return Host{id, x, y, width, height, border};
}

void ResizeHost(Display* display, Host* host, int width, int height) {
    XResizeWindow(display, host->id, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
    host->width = width;
    host->height = height;
}

// ---- The face as laid out for a client size --------------------------------------

// The dial as laid out for the host's inside size.
Dial DialFor(const Host& host) {
    return ::DialFor(host.x + host.border, host.y + host.border, host.width, host.height);
}

// The dial's extreme pixels, exact: the box (c - R, c + R) paints columns and
// rows c - R to c + R - 1, so the outline's leftmost pixel is red at column
// cx - R and nothing of it lies one further out; the same on the four sides.
// The second hand (105 % of the radius) may cross one side at a time.
int ExactSides(const Picture& picture, const Dial& dial) {
    struct Side {
        int dx, dy;  // outward
    };
    const Side sides[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    int exact = 0;
    for (const Side& side : sides) {
        // The extreme pixel row (column) and the one just outside it.
        int edge = side.dx + side.dy < 0 ? -dial.radius : dial.radius - 1;
        bool onEdge = false, beyond = false;
        for (int along = -2; along <= 1; ++along) {
            int ex = side.dx ? dial.cx + edge : dial.cx + along;
            int ey = side.dy ? dial.cy + edge : dial.cy + along;
            if (PixelAt(picture, ex, ey) == kRed) onEdge = true;
            if (PixelAt(picture, ex + side.dx, ey + side.dy) == kRed) beyond = true;
        }
        if (onEdge && !beyond) ++exact;
    }
    return exact;
}

// The dial laid out for the host's inside size is on the screen, its extreme
// pixels exact.
bool DialDrawnExactly(const Picture& picture, const void* context) {
    return DialDrawn(picture, context) &&
           ExactSides(picture, *static_cast<const Dial*>(context)) >= 3;
}

bool WaitForDial(const XServer& server, const Host& host, int limitMs, Picture* picture) {
    Dial dial = DialFor(host);
    return WaitForPicture(server, DialDrawnExactly, &dial, limitMs, picture);
}

// Every pixel of the screen outside the host's inside: the border green, the
// rest black. Returns the first that is not, as text; empty when all are.
std::string OutsideTheInside(const Picture& picture, const Host& host) {
    return StrayPixelOutside(picture, host.x, host.y, host.width, host.height, host.border, kGreen);
}

// ---- The process ------------------------------------------------------------------

int OpenFds(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(path.c_str());
    if (!dir) return -1;
    int count = 0;
    while (struct dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// An input event of `type` on `window` reached the test's connection.
bool EventArrived(Display* display, Window window, int type, int limitMs) {
    uint64_t until = NowMs() + static_cast<uint64_t>(limitMs);
    for (;;) {
        XSync(display, False);
        XEvent event;
        if (XCheckTypedWindowEvent(display, window, type, &event)) return true;
        if (NowMs() >= until) return false;
        SleepMs(20);
    }
}

Cursor MakeBlankCursor(Display* display) {
    static const char kEmpty[1] = {0};
    Pixmap bits = XCreateBitmapFromData(display, DefaultRootWindow(display), kEmpty, 1, 1);
    XColor black;
    memset(&black, 0, sizeof black);
    Cursor cursor = XCreatePixmapCursor(display, bits, bits, &black, &black, 0, 0);
    XFreePixmap(display, bits);
    return cursor;
}

// Ends the hack with a signal, as a host does: it exits with 0 and says
// nothing on stderr.
void EndQuietly(Program* hack, int signal) {
    // A hack already reaped has pid 0, and kill(0) would end the test's own
    // process group (ctest with it); the wait below then reports the end.
    if (hack->pid > 0) kill(hack->pid, signal);
    EXPECT_EQ(WaitExit(hack, kEndLimitMs), 0);
    EXPECT_EQ(ReadStderr(*hack), "");
}

// A server and a bordered host with the hack drawing in it.
struct Hosted {
    XServer server;
    Host host;
    Program hack;
    Picture first;
};

bool StartHosted(Hosted* run, int width, int height, int border,
                 const std::vector<std::string>& extraArgs = {}) {
    if (!StartServer(&run->server, 800, 600)) return false;
    run->host = MakeHost(run->server.display, 30, 40, width, height, border);
    std::vector<std::string> args = {"-window-id", Hex(run->host.id, false, false)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    run->hack = StartProgram(run->server, HackPath(), args);
    return WaitForDial(run->server, run->host, kStartLimitMs, &run->first);
}

// ---- Inside the host: the layout ----------------------------------------------------

struct LayoutCase {
    const char* name;
    int width, height, border;
};

// clang-format off
const LayoutCase kLayoutCases[] = {
    // No border: the inside is the whole window.
    {"plain_300x200", 300, 200, 0},
    // A 6-pixel border: laid out for 300 x 200, not 312 x 212.
    {"bordered_300x200", 300, 200, 6},
    // Taller than wide, odd sizes, a wide border: the radius comes from the width.
    {"bordered_251x333", 251, 333, 11},
};
// clang-format on

void PrintTo(const LayoutCase& row, std::ostream* out) { *out << row.name; }

class HackLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(HackLayout, LaidOutForTheInsideSize) {
    const LayoutCase& row = GetParam();
    Hosted run;
    ASSERT_TRUE(StartHosted(&run, row.width, row.height, row.border))
        << "no dial of radius " << DialFor(run.host).radius << " for the inside";
    Dial dial = DialFor(run.host);
    EXPECT_GE(ExactSides(run.first, dial), 3) << "the dial's extreme pixels";
    EXPECT_EQ(OutsideTheInside(run.first, run.host), "") << "the border keeps its colour";
    // The hack's window covers the inside exactly.
    Display* display = run.server.display;
    std::vector<Window> children = Children(display, run.host.id);
    ASSERT_EQ(children.size(), 1u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, children[0], &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, row.width);
    EXPECT_EQ(attributes.height, row.height);
    EXPECT_EQ(attributes.border_width, 0);
    EndQuietly(&run.hack, SIGTERM);
    StopServer(&run.server);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HackLayout, testing::ValuesIn(kLayoutCases),
                         testing::PrintToStringParamName());

// ---- Inside the host: input, cursor, grabs -----------------------------------------

TEST(HackInput, TheHostOwnsInputAndCursor) {
    Hosted run;
    ASSERT_TRUE(StartHosted(&run, 300, 200, 4));
    Display* display = run.server.display;
    // The host's own cursor, blank as a screen locker's: the hack's window
    // must show it, not an arrow of its own.
    Cursor blank = MakeBlankCursor(display);
    XDefineCursor(display, run.host.id, blank);
    XSync(display, False);
    Dial dial = DialFor(run.host);
    ASSERT_EQ(RunTool(run.server,
                      {"xdotool", "mousemove", std::to_string(dial.cx), std::to_string(dial.cy)}),
              0);
    EXPECT_TRUE(EventArrived(display, run.host.id, MotionNotify, kEndLimitMs))
        << "motion over the hack reaches the host";
    EXPECT_TRUE(CursorBlank(display)) << "the host's cursor shows over the hack";
    ASSERT_EQ(RunTool(run.server, {"xdotool", "click", "1"}), 0);
    EXPECT_TRUE(EventArrived(display, run.host.id, ButtonPress, kEndLimitMs))
        << "a click over the hack reaches the host";
    ASSERT_EQ(RunTool(run.server, {"xdotool", "key", "a"}), 0);
    EXPECT_TRUE(EventArrived(display, run.host.id, KeyPress, kEndLimitMs))
        << "a key over the hack reaches the host";
    // No grab: the host can take keyboard and pointer.
    Window root = DefaultRootWindow(display);
    EXPECT_EQ(XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    EXPECT_EQ(XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(display, CurrentTime);
    XUngrabPointer(display, CurrentTime);
    XSync(display, False);
    // Input never ends the run.
    ASSERT_EQ(RunTool(run.server,
                      {"xdotool", "click", "3", "key", "Escape", "mousemove_relative", "7", "7"}),
              0);
    SleepMs(kQuietMs);
    int code = -2;
    EXPECT_TRUE(StillRunning(&run.hack, &code)) << "ended with " << code;
    kill(run.hack.pid, SIGTERM);
    EXPECT_EQ(WaitExit(&run.hack, kEndLimitMs), 0);
    StopServer(&run.server);
}

// ---- Following the host's size ---------------------------------------------------------

struct ResizeCase {
    const char* name;
    std::vector<std::pair<int, int>> sizes;  // set one after the other, 5 ms apart
};

// clang-format off
const ResizeCase kResizeCases[] = {
    {"grow", {{420, 330}}},
    {"shrink", {{160, 120}}},
    // A drag: a burst of sizes, the last one counts.
    {"burst", {{310, 210}, {330, 230}, {350, 250}, {370, 270}, {390, 290}}},
    // A drag that never pauses for long (a size every 10 ms for half a
    // second): the clock keeps up on the way, and ends at the last size.
    {"long_drag", {}},
    // Twice in a row: the restarted program follows again.
    {"twice", {{400, 300}, {250, 250}}},
};
// clang-format on

void PrintTo(const ResizeCase& row, std::ostream* out) { *out << row.name; }

class HackResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(HackResize, NewLayoutSameProcess) {
    const ResizeCase& row = GetParam();
    Hosted run;
    ASSERT_TRUE(StartHosted(&run, 300, 200, 3));
    Display* display = run.server.display;
    int fds = OpenFds(run.hack.pid);
    if (row.name == std::string("long_drag")) {
        // Each start of the program makes its window in the host at the
        // host's size then (the ids may come again: a new connection can
        // take the id range that the old one freed).
        std::set<std::pair<int, int>> sizes;
        for (int step = 1; step <= 50; ++step) {
            ResizeHost(display, &run.host, 300 + 2 * step, 200 + 2 * step);
            SleepMs(10);
            for (Window window : Children(display, run.host.id)) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, window, &attributes))
                    sizes.insert({attributes.width, attributes.height});
            }
        }
        EXPECT_GE(sizes.size(), 3u) << "the clock kept up at least twice during the drag";
    }
    for (size_t i = 0; i < row.sizes.size(); ++i) {
        ResizeHost(display, &run.host, row.sizes[i].first, row.sizes[i].second);
        if (row.name == std::string("twice")) {
            Picture picture;
            ASSERT_TRUE(WaitForDial(run.server, run.host, kStartLimitMs, &picture)) << "step " << i;
        } else {
            SleepMs(5);
        }
    }
    Picture picture;
    ASSERT_TRUE(WaitForDial(run.server, run.host, kStartLimitMs, &picture))
        << "no dial laid out for " << run.host.width << " x " << run.host.height;
    EXPECT_EQ(OutsideTheInside(picture, run.host), "");
    int code = -2;
    ASSERT_TRUE(StillRunning(&run.hack, &code)) << "the same process: ended with " << code;
    std::vector<Window> children = Children(display, run.host.id);
    ASSERT_EQ(children.size(), 1u) << "the old window went with the old connection";
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, children[0], &attributes));
    EXPECT_EQ(attributes.width, run.host.width);
    EXPECT_EQ(attributes.height, run.host.height);
    EXPECT_EQ(OpenFds(run.hack.pid), fds) << "no descriptor survives the restart";
    EndQuietly(&run.hack, SIGTERM);
    StopServer(&run.server);
}

INSTANTIATE_TEST_SUITE_P(Resizes, HackResize, testing::ValuesIn(kResizeCases),
                         testing::PrintToStringParamName());

// ---- Endings ---------------------------------------------------------------------------

struct DestroyCase {
    const char* name;
    int resizeFirstMs;  // -1: no resize; else the host goes this long after a resize
    bool killServer;    // the X server goes instead of the host
};

// clang-format off
const DestroyCase kDestroyCases[] = {
    // The host closes its window: the hack's window goes with it.
    {"host_destroyed", -1, false},
    // The host goes while the hack restarts for a new size: before the size
    // settles, about when it execs itself, while the new one looks for it.
    {"destroyed_before_restart", 5, false},
    {"destroyed_at_restart", 30, false},
    {"destroyed_after_restart", 40, false},
    // The server goes: no crash, no hang.
    {"server_lost", -1, true},
};
// clang-format on

void PrintTo(const DestroyCase& row, std::ostream* out) { *out << row.name; }

class HackEnd : public testing::TestWithParam<DestroyCase> {};

TEST_P(HackEnd, HostGoneEndsWithZero) {
    const DestroyCase& row = GetParam();
    Hosted run;
    ASSERT_TRUE(StartHosted(&run, 300, 200, 2));
    if (row.resizeFirstMs >= 0) {
        ResizeHost(run.server.display, &run.host, 340, 260);
        SleepMs(row.resizeFirstMs);
    }
    if (row.killServer) {
        KillServer(&run.server);
    } else {
        XDestroyWindow(run.server.display, run.host.id);
        XSync(run.server.display, False);
    }
    EXPECT_EQ(WaitExit(&run.hack, kEndLimitMs), 0);
    std::string errors = ReadStderr(run.hack);
    if (row.killServer) {
        EXPECT_EQ(errors, "X11: connection to the display lost\n");
    } else {
        EXPECT_EQ(errors, "") << "its requests on the vanished window are trapped";
    }
    StopServer(&run.server);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HackEnd, testing::ValuesIn(kDestroyCases),
                         testing::PrintToStringParamName());

// Notices about the host that another client sends (send_event set) tell
// nothing of the host: the hack neither ends, nor restarts, nor loses a
// restart that a real resize asked for.
enum SyntheticNotice { kSyntheticDestroy, kSyntheticConfigure };

struct SyntheticCase {
    const char* name;
    SyntheticNotice notice;
    bool resizeFirst;  // a real resize just before the notice
};

// clang-format off
const SyntheticCase kSyntheticCases[] = {
    // "The host is gone": the host is still there, and so is the run.
    {"destroy", kSyntheticDestroy, false},
    // Sent while the restart for a real new size waits for the size to
    // settle: the restart still comes.
    {"destroy_during_resize", kSyntheticDestroy, true},
    // "The host has a new size" that it does not have: no restart.
    {"configure", kSyntheticConfigure, false},
};
// clang-format on

void PrintTo(const SyntheticCase& row, std::ostream* out) { *out << row.name; }

// Sends the notice about the host to whoever selected the host's structure
// events, as any client may.
void SendHostNotice(Display* display, const Host& host, SyntheticNotice notice) {
    if (notice == kSyntheticDestroy) {
        ASSERT_TRUE(SendSyntheticDestroy(display, host.id));
        return;
    }
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = host.id;
    event.xconfigure.window = host.id;
    event.xconfigure.x = host.x;
    event.xconfigure.y = host.y;
    event.xconfigure.width = host.width + 120;
    event.xconfigure.height = host.height + 90;
    event.xconfigure.border_width = host.border;
    ASSERT_NE(XSendEvent(display, host.id, False, StructureNotifyMask, &event), 0);
    XSync(display, False);
}

// Windows made or destroyed inside the host since the last call: a restart
// destroys the old connection's window and makes a new one.
int ChildChanges(Display* display, const Host& host) {
    XSync(display, False);
    int changes = 0;
    XEvent event;
    while (XCheckWindowEvent(display, host.id, SubstructureNotifyMask, &event))
        if (event.type == CreateNotify || event.type == DestroyNotify) ++changes;
    return changes;
}

class HackSyntheticNotice : public testing::TestWithParam<SyntheticCase> {};

TEST_P(HackSyntheticNotice, OnlyTheServersNoticesCount) {
    const SyntheticCase& row = GetParam();
    Hosted run;
    ASSERT_TRUE(StartHosted(&run, 300, 200, 2));
    Display* display = run.server.display;
    // The host's own input selection, and its children's coming and going.
    XSelectInput(display, run.host.id,
                 ButtonPressMask | KeyPressMask | PointerMotionMask | SubstructureNotifyMask);
    ChildChanges(display, run.host);
    if (row.resizeFirst) ResizeHost(display, &run.host, 340, 260);
    SendHostNotice(display, run.host, row.notice);
    if (row.resizeFirst) {
        Picture picture;
        EXPECT_TRUE(WaitForDial(run.server, run.host, kStartLimitMs, &picture))
            << "no dial laid out for the new size " << run.host.width << " x " << run.host.height;
    } else {
        SleepMs(kQuietMs);
        EXPECT_EQ(ChildChanges(display, run.host), 0) << "the hack restarted";
        Picture picture;
        EXPECT_TRUE(WaitForDial(run.server, run.host, kEndLimitMs, &picture))
            << "the dial for the host's real size";
    }
    int code = -2;
    EXPECT_TRUE(StillRunning(&run.hack, &code)) << "ended with " << code;
    EndQuietly(&run.hack, SIGTERM);
    StopServer(&run.server);
}

INSTANTIATE_TEST_SUITE_P(Notices, HackSyntheticNotice, testing::ValuesIn(kSyntheticCases),
                         testing::PrintToStringParamName());

struct SignalCase {
    const char* name;
    int signal;
    int resizeFirstMs;  // -1: no resize; else the signal follows a resize this much later
};

// clang-format off
const SignalCase kSignalCases[] = {
    // What hosts send to end a hack.
    {"sigterm", SIGTERM, -1},
    {"sigint", SIGINT, -1},
    {"sighup", SIGHUP, -1},
    // xsecurelock's "reset": the hack ends and is started again by it.
    {"sigusr1", SIGUSR1, -1},
    // Around the restart after a resize: before the size settles, about when
    // the program execs itself, and while the new one starts.
    {"sigterm_before_restart", SIGTERM, 5},
    {"sigterm_at_restart", SIGTERM, 30},
    {"sigterm_after_restart", SIGTERM, 45},
    {"sigusr1_after_restart", SIGUSR1, 60},
};
// clang-format on

void PrintTo(const SignalCase& row, std::ostream* out) { *out << row.name; }

class HackSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(HackSignal, EndsWithZero) {
    const SignalCase& row = GetParam();
    Hosted run;
    ASSERT_TRUE(StartHosted(&run, 300, 200, 2));
    if (row.resizeFirstMs >= 0) {
        ResizeHost(run.server.display, &run.host, 340, 260);
        SleepMs(row.resizeFirstMs);
    }
    EndQuietly(&run.hack, row.signal);
    StopServer(&run.server);
}

INSTANTIATE_TEST_SUITE_P(Signals, HackSignal, testing::ValuesIn(kSignalCases),
                         testing::PrintToStringParamName());

// ---- A server stalled before the hack starts ---------------------------------------
struct StalledStartCase {
    const char* name;
    const char* target;  // the option; -window-id takes the host's id
    int signal;
};

// clang-format off
const StalledStartCase kStalledStartCases[] = {
    // The hack waits for the server's answer to its connection; the host's
    // ending signal must still end it, as it does once the hack runs.
    {"root_sigterm", "-root", SIGTERM},
    {"window_id_sigterm", "-window-id", SIGTERM},
    {"window_id_sighup", "-window-id", SIGHUP},
    {"window_id_sigusr1", "-window-id", SIGUSR1},
    // The own window's holder, before it has a window or a child.
    {"window_sigterm", "-window", SIGTERM},
    {"window_sigint", "-window", SIGINT},
};
// clang-format on

void PrintTo(const StalledStartCase& row, std::ostream* out) { *out << row.name; }

class HackStalledStart : public testing::TestWithParam<StalledStartCase> {};

TEST_P(HackStalledStart, SignalEndsWithZero) {
    const StalledStartCase& row = GetParam();
    XServer server;
    ASSERT_TRUE(StartServer(&server, 800, 600));
    Host host = MakeHost(server.display, 30, 40, 300, 200, 2);
    std::vector<std::string> args = {row.target};
    if (strcmp(row.target, "-window-id") == 0) args.push_back(Hex(host.id, false, false));
    PauseServer(&server);
    Program hack = StartProgram(server, HackPath(), args);
    // Time to reach the connection's wait.
    SleepMs(300);
    kill(hack.pid, row.signal);
    EXPECT_EQ(WaitExit(&hack, kEndLimitMs), 0);
    EXPECT_EQ(ReadStderr(hack), "");
    ResumeServer(&server);
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Signals, HackStalledStart, testing::ValuesIn(kStalledStartCases),
                         testing::PrintToStringParamName());

// ---- The ways a host names the window ------------------------------------------------------

enum IdForm { kLowerHex, kUpperXUpperDigits, kLowerXUpperDigits, kUpperXLowerDigits, kDecimal };

std::string Form(Window id, IdForm form) {
    switch (form) {
        case kLowerHex: return Hex(id, false, false);
        case kUpperXUpperDigits: return Hex(id, true, true);
        case kLowerXUpperDigits: return Hex(id, false, true);
        case kUpperXLowerDigits: return Hex(id, true, false);
        case kDecimal: return Decimal(id);
    }
    return "";
}

struct IdCase {
    const char* name;
    std::vector<std::string>
        options;  // "ID" stands for the host's id, "OTHER" for another window's
    IdForm form;
    bool environment;       // $XSCREENSAVER_WINDOW names the host ("OTHER" in options then)
    bool environmentOther;  // $XSCREENSAVER_WINDOW names the other window
    bool rootHost;          // the drawing goes to the root window
};

// clang-format off
const IdCase kIdCases[] = {
    {"hex_lower", {"-window-id", "ID"}, kLowerHex, false, false, false},
    {"hex_0X_upper_digits", {"-window-id", "ID"}, kUpperXUpperDigits, false, false, false},
    {"hex_0x_upper_digits", {"-window-id", "ID"}, kLowerXUpperDigits, false, false, false},
    {"hex_0X_lower_digits", {"-window-id", "ID"}, kUpperXLowerDigits, false, false, false},
    {"decimal", {"-window-id", "ID"}, kDecimal, false, false, false},
    {"two_dashes", {"--window-id", "ID"}, kLowerHex, false, false, false},
    {"with_ignored_options", {"-fps", "-install", "-visual", "default", "-mono", "-window-id", "ID"}, kLowerHex, false, false, false},
    // -display names the server; $DISPLAY points nowhere.
    {"display_option", {"-display", "SERVER", "-window-id", "ID"}, kLowerHex, false, false, false},
    // -root takes the host from the environment, in either form.
    {"root_environment_hex", {"-root"}, kUpperXUpperDigits, true, false, false},
    {"root_environment_decimal", {"--root"}, kDecimal, true, false, false},
    // -window-id wins over the environment, which names another window.
    {"window_id_wins", {"-root", "-window-id", "ID"}, kLowerHex, false, true, false},
    // No option at all, as a screen locker runs its saver modules.
    {"no_option_environment", {}, kLowerHex, true, false, false},
    // No environment: the root window, laid out for the screen.
    {"root_window", {"-root"}, kLowerHex, false, false, true},
};
// clang-format on

void PrintTo(const IdCase& row, std::ostream* out) { *out << row.name; }

class HackIds : public testing::TestWithParam<IdCase> {};

TEST_P(HackIds, DrawsInTheNamedWindow) {
    const IdCase& row = GetParam();
    XServer server;
    ASSERT_TRUE(StartServer(&server, 800, 600));
    Display* display = server.display;
    Host host = row.rootHost ? Host{DefaultRootWindow(display), 0, 0, 800, 600, 0}
                             : MakeHost(display, 20, 30, 320, 240, 5);
    Host other = MakeHost(display, 450, 300, 300, 250, 5);
    std::vector<std::string> args;
    for (const std::string& option : row.options)
        args.push_back(option == "ID"       ? Form(host.id, row.form)
                       : option == "SERVER" ? server.name
                                            : option);
    if (row.environment) setenv("XSCREENSAVER_WINDOW", Form(host.id, row.form).c_str(), 1);
    if (row.environmentOther) setenv("XSCREENSAVER_WINDOW", Hex(other.id, false, false).c_str(), 1);
    XServer launch = server;
    if (!row.options.empty() && row.options[0] == "-display")
        launch.name = ":32760";  // nothing listens there
    Program hack = StartProgram(launch, HackPath(), args);
    unsetenv("XSCREENSAVER_WINDOW");
    Picture picture;
    EXPECT_TRUE(WaitForDial(server, host, kStartLimitMs, &picture)) << "no dial in the host";
    int covered = 0;
    EXPECT_LT(DialHits(picture, DialFor(other), &covered), 20) << "nothing in the other window";
    if (row.rootHost) {
        std::vector<Window> children = Children(display, host.id);
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display, children.back(), &attributes));
        EXPECT_TRUE(attributes.override_redirect) << "no window manager frames it";
    }
    EndQuietly(&hack, SIGTERM);
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Forms, HackIds, testing::ValuesIn(kIdCases),
                         testing::PrintToStringParamName());

// ---- Bad input -----------------------------------------------------------------------------

struct BadCase {
    const char* name;
    std::vector<std::string> args;  // "STALE": the id of a window that is gone; "INPUT_ONLY",
                                    // "WIDE", "HUGE": one of the windows the hack cannot use
    const char* environment;        // $XSCREENSAVER_WINDOW, or null
    bool noServer;                  // $DISPLAY names a display nothing listens on
    const char* says;               // a part of the one line on stderr
};

// clang-format off
const BadCase kBadCases[] = {
    {"unknown_option", {"-frobnicate"}, nullptr, false, "unknown option \"-frobnicate\""},
    {"windows_switch", {"/s"}, nullptr, false, "unknown option \"/s\""},
    {"missing_id", {"-window-id"}, nullptr, false, "-window-id needs a value"},
    {"malformed_id", {"-window-id", "0xZZ"}, nullptr, false, "malformed window id \"0xZZ\""},
    {"hex_without_0x", {"-window-id", "40000a"}, nullptr, false, "malformed window id"},
    {"malformed_environment", {"-root"}, "0x40 junk", false, "in XSCREENSAVER_WINDOW"},
    {"malformed_environment_no_option", {}, "junk", false, "\"junk\" in XSCREENSAVER_WINDOW"},
    // Ids that name no window: one that was there a moment ago, and 0.
    {"stale_id", {"-window-id", "STALE"}, nullptr, false, "no window"},
    {"zero_id", {"-window-id", "0"}, nullptr, false, "no window"},
    {"stale_environment", {"-root"}, "STALE", false, "no window"},
    // Windows that are there but cannot be drawn in: InputOnly, and larger
    // than a bitmap may be (one column past 16384 x 16384, and the largest).
    {"input_only_id", {"-window-id", "INPUT_ONLY"}, nullptr, false, "is InputOnly"},
    {"input_only_environment", {"-root"}, "INPUT_ONLY", false, "is InputOnly"},
    {"past_bitmap_limit", {"-window-id", "WIDE"}, nullptr, false, "is too large"},
    {"largest_window", {"-window-id", "HUGE"}, nullptr, false, "is too large"},
    // No display, for each target.
    {"no_display_window_id", {"-window-id", "0x200001"}, nullptr, true, "cannot open display \":32760\""},
    {"no_display_root", {"-root"}, nullptr, true, "cannot open display \":32760\""},
    {"no_display_own_window", {}, nullptr, true, "cannot open display \":32760\""},
};
// clang-format on

void PrintTo(const BadCase& row, std::ostream* out) { *out << row.name; }

class HackBadInput : public testing::TestWithParam<BadCase> {};

TEST_P(HackBadInput, OneLineAndExitOne) {
    const BadCase& row = GetParam();
    XServer server;
    ASSERT_TRUE(StartServer(&server, 640, 480));
    Display* display = server.display;
    Window stale =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XDestroyWindow(display, stale);
    Window root = DefaultRootWindow(display);
    XSetWindowAttributes none = {};
    Window inputOnly =
        XCreateWindow(display, root, 0, 0, 100, 100, 0, 0, InputOnly, CopyFromParent, 0, &none);
    Window wide = XCreateSimpleWindow(display, root, 0, 0, 16385, 16384, 0, 0, 0);
    Window huge = XCreateSimpleWindow(display, root, 0, 0, 32767, 32767, 0, 0, 0);
    XSync(display, False);
    auto named = [&](const std::string& arg) {
        if (arg == "STALE") return Hex(stale, false, false);
        if (arg == "INPUT_ONLY") return Hex(inputOnly, false, false);
        if (arg == "WIDE") return Hex(wide, false, false);
        if (arg == "HUGE") return Hex(huge, false, false);
        return arg;
    };
    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(named(arg));
    if (row.environment) setenv("XSCREENSAVER_WINDOW", named(row.environment).c_str(), 1);
    XServer launch = server;
    if (row.noServer) launch.name = ":32760";
    Program hack = StartProgram(launch, HackPath(), args);
    unsetenv("XSCREENSAVER_WINDOW");
    EXPECT_EQ(WaitExit(&hack, kEndLimitMs), 1);
    std::string errors = ReadStderr(hack);
    EXPECT_EQ(CountLines(errors), 1) << errors;
    EXPECT_NE(errors.find(row.says), std::string::npos) << errors;
    EXPECT_EQ(ReadStdout(hack), "");
    EXPECT_EQ(MappedTopLevelWindows(server, nullptr), 0);
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HackBadInput, testing::ValuesIn(kBadCases),
                         testing::PrintToStringParamName());

// A marker of a restart that came with the environment, not from an exec in
// place: the fresh start still says what is wrong and exits with 1.
struct MarkerCase {
    const char* name;
    const char* value;  // REDCLOCK_HACK_RESTARTED as inherited; "PARENT": the test's pid
    bool noServer;      // $DISPLAY names a display nothing listens on
    const char* says;
};

// clang-format off
const MarkerCase kMarkerCases[] = {
    // Empty, as a shell's VAR= gives it: the host window is gone.
    {"empty_no_window", "", false, "no window"},
    // A value an older restart set, and the pid of the parent that set it.
    {"one_no_window", "1", false, "no window"},
    {"parent_pid_no_window", "PARENT", false, "no window"},
    // The same with no display to open.
    {"empty_no_display", "", true, "cannot open display"},
    {"parent_pid_no_display", "PARENT", true, "cannot open display"},
};
// clang-format on

void PrintTo(const MarkerCase& row, std::ostream* out) { *out << row.name; }

class HackInheritedMarker : public testing::TestWithParam<MarkerCase> {};

TEST_P(HackInheritedMarker, FreshStartStillFails) {
    const MarkerCase& row = GetParam();
    XServer server;
    ASSERT_TRUE(StartServer(&server, 640, 480));
    Display* display = server.display;
    Window stale =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XDestroyWindow(display, stale);
    XSync(display, False);
    std::string value =
        row.value == std::string("PARENT") ? std::to_string(getpid()) : std::string(row.value);
    setenv("REDCLOCK_HACK_RESTARTED", value.c_str(), 1);
    XServer launch = server;
    if (row.noServer) launch.name = ":32760";
    Program hack = StartProgram(launch, HackPath(), {"-window-id", Hex(stale, false, false)});
    unsetenv("REDCLOCK_HACK_RESTARTED");
    EXPECT_EQ(WaitExit(&hack, kEndLimitMs), 1);
    std::string errors = ReadStderr(hack);
    EXPECT_EQ(CountLines(errors), 1) << errors;
    EXPECT_NE(errors.find(row.says), std::string::npos) << errors;
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Markers, HackInheritedMarker, testing::ValuesIn(kMarkerCases),
                         testing::PrintToStringParamName());

std::string FdTarget(pid_t pid, int fd) {
    std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char target[256];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

// Started with 0-2 closed, as a daemon may start it: the standard descriptors
// are /dev/null, so neither the self-pipe nor the X socket takes their
// numbers (a line for stderr would go into the X connection), and the hack
// draws and ends as usual.
TEST(HackClosedStandardFds, OpenedOnDevNull) {
    XServer server;
    ASSERT_TRUE(StartServer(&server, 800, 600));
    Host host = MakeHost(server.display, 30, 40, 300, 200, 0);
    std::string id = Hex(host.id, false, false);
    std::string path = HackPath();
    Program hack;
    hack.pid = fork();
    if (hack.pid == 0) {
        setenv("DISPLAY", server.name.c_str(), 1);
        for (int fd = 0; fd <= 2; ++fd) close(fd);
        execl(path.c_str(), path.c_str(), "-window-id", id.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Picture picture;
    EXPECT_TRUE(WaitForDial(server, host, kStartLimitMs, &picture));
    for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(FdTarget(hack.pid, fd), "/dev/null") << "fd " << fd;
    kill(hack.pid, SIGTERM);
    EXPECT_EQ(WaitExit(&hack, kEndLimitMs), 0);
    StopServer(&server);
}

TEST(HackHelp, UsageOnStdoutExitZero) {
    for (const char* option : {"-help", "--help"}) {
        XServer none{0, -1, nullptr, ":32760"};  // no display is needed for it
        Program hack = StartProgram(none, HackPath(), {option});
        EXPECT_EQ(WaitExit(&hack, kEndLimitMs), 0) << option;
        std::string usage = ReadStdout(hack);
        EXPECT_EQ(usage.rfind("usage: ", 0), 0u) << usage;
        for (const char* name : {"-root", "-window-id", "-window", "-display"})
            EXPECT_NE(usage.find(name), std::string::npos) << name;
        EXPECT_EQ(ReadStderr(hack), "");
    }
}

// ---- -window: a window of its own ----------------------------------------------------------

std::string TextProperty(Display* display, Window window, const char* name, const char* type) {
    Atom property = XInternAtom(display, name, False);
    Atom wanted = XInternAtom(display, type, False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, wanted, &actual, &format,
                           &count, &after, &data) == Success &&
        data && actual == wanted && format == 8)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return text;
}

bool HasDeleteProtocol(Display* display, Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            if (protocols[i] == deleteWindow) found = true;
        XFree(protocols);
    }
    return found;
}

// What a window manager sends when the user closes the window.
void SendDelete(Display* display, Window window) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

Window WaitForTopLevel(const XServer& server) {
    Window window = 0;
    for (int waited = 0; waited < kStartLimitMs && MappedTopLevelWindows(server, &window) == 0;
         waited += 20)
        SleepMs(20);
    return window;
}

// The drawing process that -window started.
pid_t ChildOf(pid_t pid) {
    std::string path =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    FILE* file = fopen(path.c_str(), "r");
    if (!file) return 0;
    long child = 0;
    if (fscanf(file, "%ld", &child) != 1) child = 0;
    fclose(file);
    return static_cast<pid_t>(child);
}

struct OwnWindowCase {
    const char* name;
    std::vector<std::string> args;
    int signal;  // 0: the window manager closes the window
};

// clang-format off
const OwnWindowCase kOwnWindowCases[] = {
    // No option at all means -window.
    {"default_closed", {}, 0},
    {"window_closed", {"-window"}, 0},
    {"window_sigterm", {"--window"}, SIGTERM},
    {"window_sighup", {"-window"}, SIGHUP},
};
// clang-format on

void PrintTo(const OwnWindowCase& row, std::ostream* out) { *out << row.name; }

class HackOwnWindow : public testing::TestWithParam<OwnWindowCase> {};

TEST_P(HackOwnWindow, TitledResizableClosable) {
    const OwnWindowCase& row = GetParam();
    unsetenv("XSCREENSAVER_WINDOW");  // set, no option would mean that window
    XServer server;
    ASSERT_TRUE(StartServer(&server, 800, 600));
    Display* display = server.display;
    Program hack = StartProgram(server, HackPath(), row.args);
    Window window = WaitForTopLevel(server);
    ASSERT_NE(window, 0u) << "no window";
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);
    EXPECT_FALSE(attributes.override_redirect) << "a window manager frames it";
    EXPECT_EQ(TextProperty(display, window, "WM_NAME", "STRING"), "redclock");
    EXPECT_EQ(TextProperty(display, window, "_NET_WM_NAME", "UTF8_STRING"), "redclock");
    XClassHint hint;
    ASSERT_TRUE(XGetClassHint(display, window, &hint));
    EXPECT_STREQ(hint.res_name, "redclock");
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_TRUE(HasDeleteProtocol(display, window));
    XSizeHints hints;
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMaxSize)) {
        EXPECT_TRUE(hints.max_width > 640 && hints.max_height > 480) << "resizable";
    }
    Host host{window, attributes.x, attributes.y, 640, 480, 0};
    Picture picture;
    ASSERT_TRUE(WaitForDial(server, host, kStartLimitMs, &picture));
    // Resized as a window manager would: the clock follows.
    ResizeHost(display, &host, 500, 400);
    EXPECT_TRUE(WaitForDial(server, host, kStartLimitMs, &picture)) << "laid out for 500 x 400";
    pid_t child = ChildOf(hack.pid);
    EXPECT_GT(child, 0);
    if (row.signal)
        kill(hack.pid, row.signal);
    else
        SendDelete(display, window);
    EXPECT_EQ(WaitExit(&hack, kEndLimitMs), 0);
    EXPECT_EQ(MappedTopLevelWindows(server, nullptr), 0) << "the window went";
    EXPECT_NE(kill(child, 0), 0) << "the drawing process went too";
    EXPECT_EQ(ReadStderr(hack), "");
    StopServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Ends, HackOwnWindow, testing::ValuesIn(kOwnWindowCases),
                         testing::PrintToStringParamName());

// ---- Several at once -------------------------------------------------------------------------

TEST(HackSideBySide, TwoHacksDoNotDisturbEachOther) {
    XServer server;
    ASSERT_TRUE(StartServer(&server, 800, 600));
    Display* display = server.display;
    Host left = MakeHost(display, 10, 10, 360, 280, 3);
    Host right = MakeHost(display, 420, 10, 300, 300, 3);
    Program first = StartProgram(server, HackPath(), {"-window-id", Hex(left.id, false, false)});
    Program second = StartProgram(server, HackPath(), {"-window-id", Decimal(right.id)});
    Picture picture;
    ASSERT_TRUE(WaitForDial(server, left, kStartLimitMs, &picture));
    ASSERT_TRUE(WaitForDial(server, right, kStartLimitMs, &picture));
    EXPECT_EQ(SharedSegmentsOf(first.pid).createdPrivate, 1) << "a private segment each";
    EXPECT_EQ(SharedSegmentsOf(second.pid).createdPrivate, 1);
    // One follows its host; the other goes on as it was.
    ResizeHost(display, &left, 300, 200);
    ASSERT_TRUE(WaitForDial(server, left, kStartLimitMs, &picture));
    ASSERT_TRUE(WaitForDial(server, right, kStartLimitMs, &picture));
    // One ends; the other goes on drawing.
    kill(first.pid, SIGTERM);
    EXPECT_EQ(WaitExit(&first, kEndLimitMs), 0);
    SleepMs(300);
    EXPECT_TRUE(WaitForDial(server, right, kStartLimitMs, &picture));
    int code = -2;
    EXPECT_TRUE(StillRunning(&second, &code)) << "ended with " << code;
    kill(second.pid, SIGTERM);
    EXPECT_EQ(WaitExit(&second, kEndLimitMs), 0);
    StopServer(&server);
}

// ---- Figures ---------------------------------------------------------------------------------

// The hack's times as a host sees them: from the exec to the clock's pixels
// in the host window, from a resize to the new layout, from SIGTERM to the
// exit. Printed (and recorded as properties), never held to a limit here.
int MedianOf(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// Polls the screen as fast as it can be read.
int MsUntilDial(const XServer& server, const Host& host, uint64_t since) {
    Dial dial = DialFor(host);
    Picture picture;
    for (uint64_t until = NowMs() + kStartLimitMs; NowMs() < until;)
        if (GrabScreen(server, &picture) && DialDrawnExactly(picture, &dial))
            return static_cast<int>(NowMs() - since);
    return -1;
}

// The time from a signal to the exit, read to the millisecond.
int MsUntilExit(Program* program, uint64_t since) {
    int code = -2;
    for (uint64_t until = since + kEndLimitMs; StillRunning(program, &code) && NowMs() < until;)
        SleepMs(1);
    EXPECT_EQ(code, 0);
    return static_cast<int>(NowMs() - since);
}

struct FigureCase {
    const char* name;
    int screenWidth, screenHeight;
    bool root;  // -root on the whole screen; otherwise a 300 x 200 bordered host
};

// clang-format off
const FigureCase kFigureCases[] = {
    // A settings dialog's preview.
    {"preview_300x200", 400, 300, false},
    // A screen locker's full screen (the screen read back takes longer here).
    {"root_1280x1024", 1280, 1024, true},
};
// clang-format on

void PrintTo(const FigureCase& row, std::ostream* out) { *out << row.name; }

class HackFigures : public testing::TestWithParam<FigureCase> {};

TEST_P(HackFigures, StartResizeAndEndTimes) {
    const FigureCase& row = GetParam();
    std::vector<int> starts, resizes, ends;
    for (int round = 0; round < 5; ++round) {
        XServer server;
        ASSERT_TRUE(StartServer(&server, row.screenWidth, row.screenHeight));
        Host host = row.root ? Host{DefaultRootWindow(server.display),
                                    0,
                                    0,
                                    row.screenWidth,
                                    row.screenHeight,
                                    0}
                             : MakeHost(server.display, 0, 0, 300, 200, 2);
        uint64_t begin = NowMs();
        std::vector<std::string> args = {"-window-id", Decimal(host.id)};
        if (row.root) args = {"-root"};
        Program hack = StartProgram(server, HackPath(), args);
        starts.push_back(MsUntilDial(server, host, begin));
        if (!row.root) {
            begin = NowMs();
            ResizeHost(server.display, &host, 360, 260);
            resizes.push_back(MsUntilDial(server, host, begin));
        }
        SleepMs(200);
        begin = NowMs();
        kill(hack.pid, SIGTERM);
        ends.push_back(MsUntilExit(&hack, begin));
        StopServer(&server);
    }
    for (int value : starts) EXPECT_GE(value, 0) << "a first frame";
    for (int value : resizes) EXPECT_GE(value, 0) << "a new layout";
    printf("%s: start to first frame: median %d ms; SIGTERM to exit: median %d ms (5 rounds)\n",
           row.name, MedianOf(starts), MedianOf(ends));
    RecordProperty("start_ms", MedianOf(starts));
    RecordProperty("end_ms", MedianOf(ends));
    if (!resizes.empty()) {
        printf("%s: resize to new layout: median %d ms\n", row.name, MedianOf(resizes));
        RecordProperty("resize_ms", MedianOf(resizes));
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HackFigures, testing::ValuesIn(kFigureCases),
                         testing::PrintToStringParamName());

}  // namespace
