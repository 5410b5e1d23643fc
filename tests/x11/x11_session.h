// Helpers of the end-to-end tests: a private Xvfb per test, the program under
// test started on it, synthetic input through xdotool, and the screen read
// back with XGetImage.
#pragma once

// GoogleTest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Safety limits for a hung program, never speed requirements.
constexpr int kStartLimitMs = 10000;        // until the first frame is on the screen
constexpr int kServerStartLimitMs = 15000;  // until a server gives its display number
constexpr int kServerStopLimitMs = 5000;    // until a server ends on SIGTERM
constexpr int kToolLimitMs = 15000;         // until a tool (xdotool, xrandr) ends
constexpr int kEndLimitMs = 5000;           // until the program has exited after its cue
constexpr int kQuietMs = 1000;              // input that must not end the run: how long we watch

struct XServer {
    pid_t pid;
    int number;        // the display number Xvfb chose (-displayfd)
    Display* display;  // the test's own connection
    std::string name;  // ":N"
};

struct Program {
    pid_t pid;
    std::string stderrPath;
    std::string stdoutPath;
};

// Starts Xvfb with a screen of the given size and depth; `extraArgs` go on
// its command line (for example "-extension", "MIT-SHM"). False where no
// server came up.
bool StartServer(XServer* server, int width, int height,
                 const std::vector<std::string>& extraArgs = {}, int depth = 24);
// Starts Xorg with the dummy video driver instead: a screen whose RandR
// outputs can be switched on, sized and placed (with xrandr through RunTool),
// as Xvfb's one output cannot. DUMMY0 is connected and primary at first.
// Only root may start it with a configuration of its own.
bool DummyServerPossible();
bool StartDummyServer(XServer* server);
// Ends the server (if still running) and closes the test's connection first.
void StopServer(XServer* server);
// Kills the server at once, as a crashed server goes; the test's connection
// is dropped without a word to it.
void KillServer(XServer* server);
// Stops the server's process (SIGSTOP): it keeps its connections but answers
// nothing, as a hung server does, until ResumeServer. The test's own
// connection must not be used meanwhile.
void PauseServer(XServer* server);
void ResumeServer(XServer* server);

// Runs `path` with `args` on the server; its stderr and stdout go to files in
// the build folder named after the current test. With `ownIpcNamespace` the
// program runs in an IPC namespace of its own (unshare -i; -r as well where
// the test is not root), so the server cannot attach its shared memory,
// as with a client in a sandbox. Its pid is the program's own either way.
Program StartProgram(const XServer& server, const std::string& path,
                     const std::vector<std::string>& args, bool ownIpcNamespace = false);
// Whether this machine lets the tests make an IPC namespace (unshare as above).
bool OwnIpcNamespacePossible();
// The exit code once the program has ended, or -1 when it still runs after
// `limitMs` (it is killed then); a death by signal gives 128 + signal.
int WaitExit(Program* program, int limitMs);
// The wait status once the program has ended (to read with WIFEXITED,
// WTERMSIG and the like), or -1 when it still runs after `limitMs` (it is
// killed then).
int WaitStatus(Program* program, int limitMs);
// True while the program runs (it is reaped if it ended).
bool StillRunning(Program* program, int* exitCode);
std::string ReadStderr(const Program& program);
std::string ReadStdout(const Program& program);

// Runs a tool (xdotool, import) on the server; its exit code.
int RunTool(const XServer& server, const std::vector<std::string>& args);

// The screen's pixels as 0x00RRGGBB, row by row, whatever the visual's
// depth (each channel widened to eight bits).
struct Picture {
    int width, height;
    std::vector<uint32_t> pixels;
};
bool GrabScreen(const XServer& server, Picture* picture);
uint32_t PixelAt(const Picture& picture, int x, int y);  // 0xFF000000 outside

// Polls `test` on fresh screenshots until it holds or `limitMs` passed.
bool WaitForPicture(const XServer& server, bool (*test)(const Picture&, const void*),
                    const void* context, int limitMs, Picture* last);

// Mapped children of the root window.
int MappedTopLevelWindows(const XServer& server, Window* first);
// The ids of the windows inside `parent`.
std::vector<Window> Children(Display* display, Window parent);
// A window id in decimal, as /p and -window-id take it.
std::string Decimal(Window id);
// Sends a DestroyNotify for `window` that the server did not make (as any
// client may) to whoever selected its structure events; XSendEvent's answer.
bool SendSyntheticDestroy(Display* display, Window window);
// The current cursor's image holds no visible pixel.
bool CursorBlank(Display* display);

// Shared segments that the process created (the system's list of them): how
// many, how many of those with the private key, and whether each is attached
// by two (the program and the server) and already marked for removal, so
// that it goes with the last detach; and the largest one's size in bytes.
struct Segments {
    int created;
    int createdPrivate;
    bool allAttachedAndRemoved;
    long largestBytes;
};
Segments SharedSegmentsOf(pid_t pid);

void SleepMs(int ms);
uint64_t NowMs();  // the monotonic clock
std::string BuildPath(const std::string& file);
