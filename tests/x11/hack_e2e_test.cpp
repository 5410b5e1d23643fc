// redclock-hack on a real X server, inside host windows that the tests make
// themselves: each test starts its own Xvfb, plays the host (a window with a
// border, its own cursor and input), runs build/bin/redclock-hack in it and
// reads the screen back. Time limits are safety limits for a hung program,
// never speed requirements; the figures test prints the times it saw.
#include "face_checks.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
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

// A wait status in words, for the failure messages.
std::string Described(int status) {
    if (status == -1) return "still running at the limit";
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status)) +
               (WCOREDUMP(status) ? " (core dumped)" : "");
    return "status " + std::to_string(status);
}

// Ended by `signal`'s default action, leaving no core: what a host's wait
// reads of a hack that its signal ended.
bool EndedBy(int status, int signal) {
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal && !WCOREDUMP(status);
}

bool ExitedWith(int status, int code) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Ends the hack with a signal, as a host does: after its cleanup it ends by
// that signal and says nothing on stderr.
void EndQuietly(Program* hack, int signal) {
    // A hack already reaped has pid 0, and kill(0) would end the test's own
    // process group (ctest with it); the wait below then reports the end.
    if (hack->pid > 0) kill(hack->pid, signal);
    int status = WaitStatus(hack, kEndLimitMs);
    EXPECT_TRUE(EndedBy(status, signal)) << Described(status);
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
    EndQuietly(&run.hack, SIGTERM);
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

TEST_P(HackSignal, EndsByTheSignal) {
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
    // ending signal must still end it, by that signal, as it does once the
    // hack runs.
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

TEST_P(HackStalledStart, SignalEndsTheStart) {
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
    EndQuietly(&hack, row.signal);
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
    int status = WaitStatus(&hack, kEndLimitMs);
    EXPECT_TRUE(EndedBy(status, SIGTERM)) << Described(status);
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

// Hosts start the hack by names of their own; the usage names the command as
// it was started, through a link of that name.
TEST(HackHelp, UsageNamesTheCommandAsStarted) {
    struct Row {
        const char* comment;
        const char* name;
    };
    const Row rows[] = {
        {"xscreensaver's and MATE's hack folder", "redclock"},
        {"xsecurelock's helper folder", "saver_redclock"},
    };
    std::string folder = BuildPath("hack-names");
    mkdir(folder.c_str(), 0755);
    for (const Row& row : rows) {
        std::string link = folder + "/" + row.name;
        unlink(link.c_str());
        ASSERT_EQ(symlink(HackPath().c_str(), link.c_str()), 0) << link;
        XServer none{0, -1, nullptr, ":32760"};
        Program hack = StartProgram(none, link, {"-help"});
        EXPECT_EQ(WaitExit(&hack, kEndLimitMs), 0) << row.comment;
        std::string usage = ReadStdout(hack);
        EXPECT_EQ(usage.rfind(std::string("usage: ") + row.name + " [", 0), 0u)
            << row.comment << ": " << usage;
        EXPECT_EQ(usage.find("redclock-hack"), std::string::npos) << row.comment;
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
    EXPECT_EQ(TextProperty(display, window, "WM_NAME", "STRING"), "Red Clock");
    EXPECT_EQ(TextProperty(display, window, "_NET_WM_NAME", "UTF8_STRING"), "Red Clock");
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
    // Closed by the user, it ends with 0; ended by a signal, by that signal.
    int status = WaitStatus(&hack, kEndLimitMs);
    if (row.signal)
        EXPECT_TRUE(EndedBy(status, row.signal)) << Described(status);
    else
        EXPECT_TRUE(ExitedWith(status, 0)) << Described(status);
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
    EndQuietly(&first, SIGTERM);
    SleepMs(300);
    EXPECT_TRUE(WaitForDial(server, right, kStartLimitMs, &picture));
    int code = -2;
    EXPECT_TRUE(StillRunning(&second, &code)) << "ended with " << code;
    EndQuietly(&second, SIGTERM);
    StopServer(&server);
}

// ---- The process: how it ends, its name, its descriptors, no /proc ---------------------

// The ways the tests start it.
enum Mode {
    kHostedId,      // -window-id in the test's host
    kHostedRoot,    // -root: the root window
    kOwnWindow,     // -window: the signal goes to the holder of the window
    kOwnChild,      // -window: the signal goes to the drawing process it started
    kRedclockPrev,  // redclock /p in the test's host: the Windows command line
};

// A started run whose clock is on the screen: the process that the test
// signals and waits for, and where the clock is.
struct Started {
    XServer server;
    Host host;
    Program program;
    pid_t drawing;  // the process that draws: the program, or -window's child
};

std::string RedclockPath() { return REDCLOCK_PATH; }

// Starts `mode` through `path` (the hack as built, a link or a copy of it),
// with `wrapper` before it (a command that execs it in the same process).
bool StartRun(Started* run, Mode mode, const std::string& path,
              const std::vector<std::string>& wrapper = {}) {
    unsetenv("XSCREENSAVER_WINDOW");
    if (!StartServer(&run->server, 800, 600)) return false;
    Display* display = run->server.display;
    std::vector<std::string> args = wrapper;
    std::string program = path;
    if (!wrapper.empty()) {
        program = wrapper[0];
        args.erase(args.begin());
        args.push_back(path);
    }
    switch (mode) {
        case kHostedId:
        case kRedclockPrev:
            // /p lays the clock out for the outer size, as Windows gives a
            // window's size: a host without a border keeps the two alike.
            run->host = MakeHost(display, 30, 40, 300, 200, mode == kRedclockPrev ? 0 : 2);
            if (mode == kRedclockPrev) {
                args.insert(args.end(), {"/p", Decimal(run->host.id)});
            } else {
                args.insert(args.end(), {"-window-id", Hex(run->host.id, false, false)});
            }
            break;
        case kHostedRoot:
            run->host = Host{DefaultRootWindow(display), 0, 0, 800, 600, 0};
            args.push_back("-root");
            break;
        case kOwnWindow:
        case kOwnChild: args.push_back("-window"); break;
    }
    run->program = StartProgram(run->server, program, args);
    run->drawing = run->program.pid;
    if (mode == kOwnWindow || mode == kOwnChild) {
        Window window = WaitForTopLevel(run->server);
        if (window == 0) return false;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes)) return false;
        run->host = Host{window, attributes.x, attributes.y, 640, 480, 0};
    }
    Picture picture;
    if (!WaitForDial(run->server, run->host, kStartLimitMs, &picture)) return false;
    if (mode == kOwnWindow || mode == kOwnChild) run->drawing = ChildOf(run->program.pid);
    return run->drawing > 0;
}

// Resizes the host (-window's own window as a window manager would) and
// waits for the clock laid out for the new size: the program started again.
bool Restarted(Started* run, int width, int height) {
    ResizeHost(run->server.display, &run->host, width, height);
    Picture picture;
    return WaitForDial(run->server, run->host, kStartLimitMs, &picture);
}

struct EndCase {
    const char* name;
    Mode mode;
    int signal;
    bool endsBySignal;  // false: exits with 0
};

// clang-format off
const EndCase kEndCases[] = {
    // A hack in a host's window: ended by the host's signal, by that signal,
    // so that the host's log says what ended it.
    {"window_id_sigterm", kHostedId, SIGTERM, true},
    {"window_id_sigint", kHostedId, SIGINT, true},
    {"window_id_sighup", kHostedId, SIGHUP, true},
    {"window_id_sigusr1", kHostedId, SIGUSR1, true},
    // The same on the root window.
    {"root_sigterm", kHostedRoot, SIGTERM, true},
    {"root_sigint", kHostedRoot, SIGINT, true},
    {"root_sighup", kHostedRoot, SIGHUP, true},
    {"root_sigusr1", kHostedRoot, SIGUSR1, true},
    // -window's holder ends its drawing process and then itself by the signal.
    {"own_window_sigterm", kOwnWindow, SIGTERM, true},
    {"own_window_sigint", kOwnWindow, SIGINT, true},
    {"own_window_sighup", kOwnWindow, SIGHUP, true},
    {"own_window_sigusr1", kOwnWindow, SIGUSR1, true},
    // The drawing process ended by the signal: the holder passes its end on.
    {"own_child_sigterm", kOwnChild, SIGTERM, true},
    {"own_child_sigint", kOwnChild, SIGINT, true},
    {"own_child_sighup", kOwnChild, SIGHUP, true},
    {"own_child_sigusr1", kOwnChild, SIGUSR1, true},
    // The Windows command line keeps its exit code 0.
    {"redclock_preview_sigterm", kRedclockPrev, SIGTERM, false},
    {"redclock_preview_sigint", kRedclockPrev, SIGINT, false},
    {"redclock_preview_sighup", kRedclockPrev, SIGHUP, false},
};
// clang-format on

void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }

class ProcessEnd : public testing::TestWithParam<EndCase> {};

TEST_P(ProcessEnd, WaitStatusTellsTheSignal) {
    const EndCase& row = GetParam();
    Started run;
    std::string path = row.mode == kRedclockPrev ? RedclockPath() : HackPath();
    ASSERT_TRUE(StartRun(&run, row.mode, path)) << "no clock";
    kill(row.mode == kOwnChild ? run.drawing : run.program.pid, row.signal);
    int status = WaitStatus(&run.program, kEndLimitMs);
    if (row.endsBySignal)
        EXPECT_TRUE(EndedBy(status, row.signal)) << Described(status);
    else
        EXPECT_TRUE(ExitedWith(status, 0)) << Described(status);
    EXPECT_EQ(ReadStderr(run.program), "");
    EXPECT_NE(kill(run.drawing, 0), 0) << "the drawing process went too";
    StopServer(&run.server);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessEnd, testing::ValuesIn(kEndCases),
                         testing::PrintToStringParamName());

// -window ends as its drawing process ended, whatever ended it.
struct ChildEndCase {
    const char* name;
    int signal;        // sent to the drawing process; 0: none
    bool tooLarge;     // the window grows past a bitmap's limit: the child fails
    int code;          // the holder's exit code, where no signal ends it
    const char* says;  // a part of the one line on stderr; null: none
};

// clang-format off
const ChildEndCase kChildEndCases[] = {
    // Killed outright: the holder ends by SIGKILL too.
    {"child_killed", SIGKILL, false, 0, nullptr},
    // A crash: the same signal, and no core of the holder's.
    {"child_crashed", SIGSEGV, false, 0, nullptr},
    // Restarted for a size it cannot draw, the child says so and exits with
    // 1: so does the holder.
    {"child_failed", 0, true, 1, "is too large"},
};
// clang-format on

void PrintTo(const ChildEndCase& row, std::ostream* out) { *out << row.name; }

class ProcessChildEnd : public testing::TestWithParam<ChildEndCase> {};

TEST_P(ProcessChildEnd, OwnWindowEndsAsItsChild) {
    const ChildEndCase& row = GetParam();
    Started run;
    ASSERT_TRUE(StartRun(&run, kOwnWindow, HackPath())) << "no clock";
    if (row.signal) kill(run.drawing, row.signal);
    if (row.tooLarge) ResizeHost(run.server.display, &run.host, 16385, 16384);
    int status = WaitStatus(&run.program, kEndLimitMs);
    if (row.signal)
        EXPECT_TRUE(EndedBy(status, row.signal)) << Described(status);
    else
        EXPECT_TRUE(ExitedWith(status, row.code)) << Described(status);
    std::string errors = ReadStderr(run.program);
    if (row.says) {
        EXPECT_EQ(CountLines(errors), 1) << errors;
        EXPECT_NE(errors.find(row.says), std::string::npos) << errors;
    } else {
        EXPECT_EQ(errors, "");
    }
    EXPECT_EQ(MappedTopLevelWindows(run.server, nullptr), 0) << "the window went";
    StopServer(&run.server);
}

INSTANTIATE_TEST_SUITE_P(Children, ProcessChildEnd, testing::ValuesIn(kChildEndCases),
                         testing::PrintToStringParamName());

// What pgrep, ps -C and top read.
std::string CommOf(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/comm";
    FILE* file = fopen(path.c_str(), "r");
    if (!file) return "";
    char line[64] = {0};
    if (!fgets(line, sizeof line, file)) line[0] = '\0';
    fclose(file);
    std::string name = line;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The hack under another name, in a folder of the test's own: a symbolic
// link to the built one, or a copy.
std::string InstalledAs(const std::string& name, bool copy) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string file = std::string(test->test_suite_name()) + "." + test->name() + ".bin";
    std::replace(file.begin(), file.end(), '/', '_');
    std::string folder = BuildPath(file);
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/" + name;
    unlink(path.c_str());
    if (copy) {
        std::string command = "cp '" + HackPath() + "' '" + path + "'";
        if (system(command.c_str()) != 0) return "";
    } else if (symlink(HackPath().c_str(), path.c_str()) != 0) {
        return "";
    }
    return path;
}

struct NameCase {
    const char* name;
    const char* installedAs;  // null: the hack as built
    bool copy;
    Mode mode;
    const char* comm;  // as the kernel names the process it starts
};

// clang-format off
const NameCase kNameCases[] = {
    {"as_built", nullptr, false, kHostedId, "redclock-hack"},
    // Installed as the hosts run it: a link, and a copy.
    {"link_named_redclock", "redclock", false, kHostedId, "redclock"},
    {"copy_named_redclock", "redclock", true, kHostedId, "redclock"},
    // -window: the holder and its drawing process, which restarts.
    {"own_window_link", "redclock", false, kOwnWindow, "redclock"},
    // A name longer than the kernel keeps: its first 15 bytes, as at start.
    {"long_name", "redclock-screen-saver", false, kHostedId, "redclock-screen"},
};
// clang-format on

void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }

class ProcessName : public testing::TestWithParam<NameCase> {};

TEST_P(ProcessName, SameBeforeAndAfterRestarts) {
    const NameCase& row = GetParam();
    std::string path = row.installedAs ? InstalledAs(row.installedAs, row.copy) : HackPath();
    ASSERT_NE(path, "");
    Started run;
    ASSERT_TRUE(StartRun(&run, row.mode, path)) << "no clock";
    pid_t drawing = run.drawing;
    EXPECT_EQ(CommOf(run.program.pid), row.comm) << "at start";
    EXPECT_EQ(CommOf(drawing), row.comm) << "the drawing process at start";
    ASSERT_TRUE(Restarted(&run, 420, 330));
    EXPECT_EQ(CommOf(drawing), row.comm) << "after a restart";
    ASSERT_TRUE(Restarted(&run, 360, 280));
    EXPECT_EQ(CommOf(drawing), row.comm) << "after a second restart";
    EXPECT_EQ(CommOf(run.program.pid), row.comm);
    EXPECT_EQ(row.mode == kOwnWindow ? ChildOf(run.program.pid) : run.program.pid, drawing)
        << "restarted in place";
    EndQuietly(&run.program, SIGTERM);
    StopServer(&run.server);
}

INSTANTIATE_TEST_SUITE_P(Names, ProcessName, testing::ValuesIn(kNameCases),
                         testing::PrintToStringParamName());

// The process's open descriptors: each number with what it is (the kind of
// a socket or pipe, which a new connection renews, or the file's path).
std::map<int, std::string> DescriptorsOf(pid_t pid) {
    std::map<int, std::string> open;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return open;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        int fd = atoi(entry->d_name);
        std::string target = FdTarget(pid, fd);
        size_t bracket = target.find(":[");
        open[fd] = bracket == std::string::npos ? target : target.substr(0, bracket);
    }
    closedir(dir);
    return open;
}

std::string Listed(const std::map<int, std::string>& open) {
    std::string text;
    for (const auto& entry : open) text += std::to_string(entry.first) + "=" + entry.second + " ";
    return text;
}

int CountOf(const std::map<int, std::string>& open, const std::string& target) {
    int count = 0;
    for (const auto& entry : open)
        if (entry.second == target) ++count;
    return count;
}

struct DescriptorCase {
    const char* name;
    bool libraryDescriptor;  // the probe library keeps /dev/zero open, no close-on-exec
};

// clang-format off
const DescriptorCase kDescriptorCases[] = {
    // The hack's own: the connection, the signals' pipe, its executable.
    {"own_only", false},
    // A library's descriptor, opened during the run, goes with the restart
    // (the new program's library opens its own).
    {"library_descriptor", true},
};
// clang-format on

void PrintTo(const DescriptorCase& row, std::ostream* out) { *out << row.name; }

class ProcessDescriptors : public testing::TestWithParam<DescriptorCase> {};

TEST_P(ProcessDescriptors, SameSetAcrossRestarts) {
    const DescriptorCase& row = GetParam();
    if (row.libraryDescriptor) setenv("LD_PRELOAD", FD_PROBE_LIBRARY_PATH, 1);
    Started run;
    bool started = StartRun(&run, kHostedId, HackPath());
    unsetenv("LD_PRELOAD");
    ASSERT_TRUE(started) << "no clock";
    std::map<int, std::string> before = DescriptorsOf(run.program.pid);
    EXPECT_EQ(CountOf(before, "/dev/zero"), row.libraryDescriptor ? 1 : 0) << Listed(before);
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(Restarted(&run, 300 + 40 * step, 200 + 30 * step)) << "step " << step;
        EXPECT_EQ(Listed(DescriptorsOf(run.program.pid)), Listed(before)) << "restart " << step;
    }
    EndQuietly(&run.program, SIGTERM);
    StopServer(&run.server);
}

INSTANTIATE_TEST_SUITE_P(Restarts, ProcessDescriptors, testing::ValuesIn(kDescriptorCases),
                         testing::PrintToStringParamName());

// ---- Without /proc, as in a minimal container ---------------------------------------------

// The command that runs the hack in a mount namespace of its own with an
// empty tmpfs over /proc (the same process: unshare and sh exec).
const std::vector<std::string> kWithoutProc = {"unshare",
                                               "--mount",
                                               "--propagation",
                                               "private",
                                               "sh",
                                               "-c",
                                               "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};

std::string WhyNoMountNamespace() {
    if (geteuid() != 0) return "needs root to mount over /proc";
    if (system("unshare --mount --propagation private true >/dev/null 2>&1") != 0)
        return "this machine gives no mount namespace";
    return "";
}

// The hack's own view: an empty tmpfs where /proc was.
bool ProcHidden(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/mountinfo";
    FILE* file = fopen(path.c_str(), "r");
    if (!file) return false;
    char line[1024];
    bool hidden = false;
    while (fgets(line, sizeof line, file))
        if (strstr(line, " /proc ") && strstr(line, " - tmpfs ")) hidden = true;
    fclose(file);
    return hidden;
}

struct NoProcCase {
    const char* name;
    Mode mode;
};

// clang-format off
const NoProcCase kNoProcCases[] = {
    // In a host's window: restarts in place at each new size.
    {"window_id", kHostedId},
    // Its own window: the drawing process starts, and restarts.
    {"own_window", kOwnWindow},
};
// clang-format on

void PrintTo(const NoProcCase& row, std::ostream* out) { *out << row.name; }

class ProcessWithoutProc : public testing::TestWithParam<NoProcCase> {};

TEST_P(ProcessWithoutProc, DrawsAndFollowsResizes) {
    const NoProcCase& row = GetParam();
    std::string why = WhyNoMountNamespace();
    if (!why.empty()) GTEST_SKIP() << why;
    Started run;
    ASSERT_TRUE(StartRun(&run, row.mode, HackPath(), kWithoutProc))
        << "no clock: " << ReadStderr(run.program);
    EXPECT_TRUE(ProcHidden(run.drawing)) << "the hack saw no /proc";
    pid_t drawing = run.drawing;
    // A resize as a user's tool makes it.
    for (int step = 1; step <= 2; ++step) {
        int width = 300 + 60 * step, height = 220 + 40 * step;
        ASSERT_EQ(RunTool(run.server, {"xdotool", "windowsize", std::to_string(run.host.id),
                                       std::to_string(width), std::to_string(height)}),
                  0);
        run.host.width = width;
        run.host.height = height;
        Picture picture;
        ASSERT_TRUE(WaitForDial(run.server, run.host, kStartLimitMs, &picture))
            << "no clock at " << width << " x " << height << ": " << ReadStderr(run.program);
    }
    int code = -2;
    ASSERT_TRUE(StillRunning(&run.program, &code)) << "ended with " << code;
    EXPECT_EQ(row.mode == kOwnWindow ? ChildOf(run.program.pid) : run.program.pid, drawing)
        << "restarted in place";
    EXPECT_EQ(CommOf(drawing), "redclock-hack");
    EndQuietly(&run.program, SIGTERM);
    StopServer(&run.server);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProcessWithoutProc, testing::ValuesIn(kNoProcCases),
                         testing::PrintToStringParamName());

// No /proc, and argv[0] names no file (as a launcher may set it): nothing
// to start again. The command runs the hack under such a name.
const std::vector<std::string> kWithoutProcOrName = {
    "unshare",
    "--mount",
    "--propagation",
    "private",
    "bash",
    "-c",
    "mount -t tmpfs none /proc && exec -a no-such-redclock \"$0\" \"$@\""};

// In a host's window it draws on at the size it has and says so once at
// the first new size; its own window it does not open, and says why.
TEST(ProcessWithoutExecutable, KeepsTheSizeOrSaysWhy) {
    std::string why = WhyNoMountNamespace();
    if (!why.empty()) GTEST_SKIP() << why;
    Started run;
    ASSERT_TRUE(StartRun(&run, kHostedId, HackPath(), kWithoutProcOrName))
        << "no clock: " << ReadStderr(run.program);
    Host laidOut = run.host;
    for (int step = 1; step <= 2; ++step) {
        ASSERT_EQ(
            RunTool(run.server, {"xdotool", "windowsize", std::to_string(run.host.id),
                                 std::to_string(300 + 80 * step), std::to_string(200 + 60 * step)}),
            0);
    }
    SleepMs(kQuietMs);
    Picture picture;
    EXPECT_TRUE(WaitForDial(run.server, laidOut, kEndLimitMs, &picture))
        << "the clock at the size it had";
    int code = -2;
    ASSERT_TRUE(StillRunning(&run.program, &code)) << "ended with " << code;
    std::string errors = ReadStderr(run.program);
    EXPECT_EQ(CountLines(errors), 1) << errors;
    EXPECT_EQ(errors.rfind("no-such-redclock: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("keeps its size"), std::string::npos) << errors;
    kill(run.program.pid, SIGTERM);
    int status = WaitStatus(&run.program, kEndLimitMs);
    EXPECT_TRUE(EndedBy(status, SIGTERM)) << Described(status);
    StopServer(&run.server);

    XServer server;
    ASSERT_TRUE(StartServer(&server, 800, 600));
    std::vector<std::string> args(kWithoutProcOrName.begin() + 1, kWithoutProcOrName.end());
    args.insert(args.end(), {HackPath(), "-window"});
    Program own = StartProgram(server, kWithoutProcOrName[0], args);
    status = WaitStatus(&own, kEndLimitMs);
    EXPECT_TRUE(ExitedWith(status, 1)) << Described(status);
    errors = ReadStderr(own);
    EXPECT_EQ(CountLines(errors), 1) << errors;
    EXPECT_NE(errors.find("cannot find its own executable"), std::string::npos) << errors;
    EXPECT_EQ(MappedTopLevelWindows(server, nullptr), 0) << "no window came and went";
    StopServer(&server);
}

// ---- The display gone while the hack starts again -----------------------------------------

// A display number of the test's own that leads to the server while its
// link is there: a symbolic link to the server's socket, the number kept
// from other servers by a lock file as a server keeps its own.
struct LinkedDisplay {
    std::string name;  // ":N"
    std::string socket, lock;
};

bool LinkDisplay(const XServer& server, LinkedDisplay* link) {
    std::string target = "/tmp/.X11-unix/X" + std::to_string(server.number);
    for (int number = 32700; number > 32000; --number) {
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (fd < 0) continue;
        char pid[16];
        int length = snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(getpid()));
        bool written = write(fd, pid, static_cast<size_t>(length)) == length;
        close(fd);
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (written && symlink(target.c_str(), socket.c_str()) == 0) {
            *link = LinkedDisplay{":" + std::to_string(number), socket, lock};
            return true;
        }
        unlink(lock.c_str());
    }
    return false;
}

// The old program has closed its connection, and the new one finds no
// display: the display's loss ends the run, which is no failure (exit 0),
// as the loss of a running one is.
TEST(ProcessRestart, DisplayGoneDuringRestartEndsWithZero) {
    XServer server;
    ASSERT_TRUE(StartServer(&server, 800, 600));
    LinkedDisplay link;
    ASSERT_TRUE(LinkDisplay(server, &link));
    Host host = MakeHost(server.display, 30, 40, 300, 200, 2);
    XServer launch = server;
    launch.name = link.name;
    Program hack = StartProgram(launch, HackPath(), {"-window-id", Hex(host.id, false, false)});
    Picture picture;
    bool drawn = WaitForDial(server, host, kStartLimitMs, &picture);
    unlink(link.socket.c_str());
    if (drawn) ResizeHost(server.display, &host, 360, 260);
    int status = WaitStatus(&hack, kEndLimitMs);
    unlink(link.lock.c_str());
    ASSERT_TRUE(drawn) << "no clock through " << link.name;
    EXPECT_TRUE(ExitedWith(status, 0)) << Described(status);
    std::string errors = ReadStderr(hack);
    EXPECT_EQ(CountLines(errors), 1) << errors;
    EXPECT_NE(errors.find("cannot open display \"" + link.name + "\""), std::string::npos)
        << errors;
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
    EXPECT_EQ(code, 128 + SIGTERM) << "ended by the signal";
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
