// Helpers of the Wayland end-to-end tests: a private headless compositor per
// test (sway or weston) and everything run on it as one unprivileged user
// (nobody when the tests run as root, since sway refuses root), with a
// private HOME and XDG_RUNTIME_DIR; clients started with their output in the
// build folder; a pointer device that lives as long as the compositor; keys
// through wtype; screenshots through grim or our wl-test-shot, read back
// as 0x00RRGGBB pixels.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// Safety limits for a hung program, never speed requirements.
constexpr int kCompositorStartLimitMs = 15000;  // until the compositor takes clients
constexpr int kStopLimitMs = 5000;              // until a process ends on SIGTERM
constexpr int kToolLimitMs = 15000;             // until a tool (grim, wtype, swaymsg) ends
constexpr int kStartLimitMs = 10000;            // until a client's first frame is on screen
constexpr int kEndLimitMs = 5000;               // until the saver has exited after its cue
constexpr int kQuietMs = 1000;  // input that must not end the run: how long we watch

enum class CompositorKind { Sway, Weston };

struct Compositor {
    CompositorKind kind = CompositorKind::Sway;
    pid_t pid = 0;
    int width = 0, height = 0;
    std::string folder;  // private: home/ and run/ inside, owned by the runner
    std::string home, runtimeDir;
    std::string display;     // WAYLAND_DISPLAY, a socket in runtimeDir
    std::string swaySocket;  // SWAYSOCK (sway only)
    std::string output;      // its one output's name
    std::string logPath;     // the compositor's stderr, in the build folder
    // The pointer device (sway only): wl-test-pointer reading its words.
    pid_t pointerPid = 0;
    int pointerIn = -1;   // its standard input
    int pointerOut = -1;  // its answers
};

struct Program {
    pid_t pid = 0;
    std::string stderrPath;
    std::string stdoutPath;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Sway headless (pixman), one output HEADLESS-1 of the size, no borders, no
// Xwayland, and `extraConfig` lines after those; with a pointer device on its
// seat. False (with the log on stderr) where it did not come up.
bool StartSway(Compositor* compositor, int width, int height,
               const std::vector<std::string>& extraConfig = {});
// Sway inside another sway (its wayland backend): its one output, WL-1, is a
// toplevel of `outer`, and goes when `outer` closes that toplevel, as an
// output that is unplugged. Otherwise as StartSway.
bool StartNestedSway(Compositor* compositor, const Compositor& outer, int width, int height);
// Weston 10 headless (pixman) of the size with its desktop shell and its
// screenshooter open to clients (--debug); it has no seat here.
bool StartWeston(Compositor* compositor, int width, int height);
// The private folders alone, for clients run with no compositor.
bool NoCompositor(Compositor* compositor);
// Ends the compositor (SIGTERM) and what the test ran on it, and removes its
// private folder.
void StopCompositor(Compositor* compositor);
// True while the compositor's process runs.
bool CompositorRunning(const Compositor& compositor);
// Kills the compositor at once, as a crashed one goes; the folder stays
// until StopCompositor.
void KillCompositor(Compositor* compositor);

// Runs `path` with `args` as the runner on the compositor (WAYLAND_DISPLAY,
// HOME, XDG_RUNTIME_DIR, PATH set, DISPLAY unset unless `environment` sets
// it; `environment` adds or overrides variables, an empty value unsets one);
// stderr and stdout go to files in the build folder named after the test
// and `tag`. Its pid is the program's own.
Program StartClient(const Compositor& compositor, const std::string& path,
                    const std::vector<std::string>& args, const Environment& environment = {},
                    const std::string& tag = "saver");
// The exit code once the program has ended, or -1 when it still runs after
// `limitMs` (it is killed then); a death by signal gives 128 + signal.
int WaitExit(Program* program, int limitMs);
// True while the program runs (it is reaped if it ended).
bool StillRunning(Program* program, int* exitCode);
// Kills a program that still runs and reaps it.
void KillProgram(Program* program);
std::string ReadFile(const std::string& path);

// Runs a tool (grim, wtype, swaymsg) as a client of the compositor, with
// `environment` as StartClient's; its exit code, -1 when it hung and was
// killed.
int RunTool(const Compositor& compositor, const std::vector<std::string>& args,
            const Environment& environment = {});
// A key through wtype, its name as xkb's keysyms ("a", "Shift_L"), after
// wtype's 200 ms pause for its new keyboard; wtype's exit code.
int PressKey(const Compositor& compositor, const std::string& name);
// Words for the pointer device (see pointer_tool.cpp): true once the
// compositor has taken them.
bool Pointer(const Compositor& compositor, const std::string& words);

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
};
// The output's pixels: grim (sway) or wl-test-shot (weston).
bool Screenshot(const Compositor& compositor, Picture* picture);
uint32_t PixelAt(const Picture& picture, int x, int y);  // 0xFF000000 outside
// Polls `test` on fresh screenshots until it holds or `limitMs` passed.
bool WaitForPicture(const Compositor& compositor, bool (*test)(const Picture&, const void*),
                    const void* context, int limitMs, Picture* last);
// The pixels of a PNG file, or of a 24-bit BMP (as face-render writes them).
bool ReadPng(const std::string& path, Picture* picture);
bool ReadBmp(const std::string& path, Picture* picture);

// Lines of the file that start with `prefix`, as a recording client writes.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);
// Waits until the file holds a line that starts with `prefix`.
bool WaitForLine(const std::string& path, const std::string& prefix, int limitMs);

// CPU time (on-CPU nanoseconds) of every thread of the process so far, from
// /proc/PID/task/*/schedstat; -1 when it is gone.
int64_t CpuNs(pid_t pid);
// The pids of the processes whose command name (/proc/PID/comm) is `name`
// and whose parent is `parent`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name);

void SleepMs(int ms);
uint64_t NowMs();  // the monotonic clock
std::string BuildPath(const std::string& file);
