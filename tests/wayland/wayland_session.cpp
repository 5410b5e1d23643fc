/*
 * Runs Wayland compositors for end-to-end tests, drives them with client and tool processes, and
 * reads pictures back from them. A start function fills a Compositor with private folders, a
 * socket name and process ids; the client and tool calls build their environment from those
 * fields, so they come after a start. Each process goes through one fork-and-exec path, and its
 * output lands in files named after the running test, which other calls poll for lines.
 * Screenshots are taken by an outside tool, written as a file and decoded into 0xRRGGBB pixels.
 * StopCompositor ends the session: pointer tool, compositor, then the folder.
 */
#include "wayland_session.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// The tests' processes on the compositor run as nobody when the tests are
// root (sway will not start as root, and its clients must reach its socket),
// else as the tests' own user.
const uid_t kNobody = 65534;
const gid_t kNogroup = 65534;

uid_t RunnerUid() { return geteuid() == 0 ? kNobody : geteuid(); }
gid_t RunnerGid() { return geteuid() == 0 ? kNogroup : getegid(); }

// Prefix of the output files. A parameterised test has slashes in its name, which would point into
// folders that do not exist: "Sizes/Clock.Draws/0" becomes "Sizes_Clock.Draws_0". Outside a
// running test the name is "wayland".
std::string TestName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "wayland";
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// What Start needs to run one process. The descriptors stay the caller's: Start duplicates them in
// the child only, and the caller closes its own copies afterwards.
struct Spawn {
    std::vector<std::string> args;
    std::vector<std::string> environment;  // NAME=VALUE, the whole environment
    std::string cwd;
    int in = -1, out = -1, err = -1;  // -1: /dev/null
};

// In the child after fork: the runner's identity, then death with the test
// process (the parent-death signal is cleared by a change of identity, so it
// is set after), so that a failed assertion never leaves a compositor or a
// client behind.
void BecomeRunner(pid_t parent) {
    if (geteuid() == 0) {
        // The groups go before the user: once setuid has given up root, setgroups and setgid would
        // be refused.
        if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test process died between fork and prctl, no signal will come any more. The changed
    // parent id shows that case, and the child ends itself.
    if (getppid() != parent) _exit(126);
}

// Returns the child's pid, or -1 when fork fails; the child itself never returns from here. Its
// exit code tells how far it got: 126 for a failed change of identity or folder, 127 when the
// program could not be executed.
pid_t Start(const Spawn& spawn) {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    int null = open("/dev/null", O_RDWR);
    // The callers' descriptors are close-on-exec, but the copies dup2 makes are not, so the
    // program keeps them as 0, 1 and 2 and loses the originals.
    dup2(spawn.in >= 0 ? spawn.in : null, 0);
    dup2(spawn.out >= 0 ? spawn.out : null, 1);
    dup2(spawn.err >= 0 ? spawn.err : null, 2);
    BecomeRunner(parent);
    if (!spawn.cwd.empty() && chdir(spawn.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv, envp;
    for (const std::string& arg : spawn.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const std::string& entry : spawn.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    // The program is looked up along the PATH of the test process, not the one in
    // spawn.environment; that one only reaches the started program.
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// The environment of everything run on the compositor: its own variables,
// `extra` over them (an empty value drops the variable).
std::vector<std::string> EnvironmentFor(const Compositor& compositor, const Environment& extra) {
    Environment all = {{"HOME", compositor.home},
                       {"XDG_RUNTIME_DIR", compositor.runtimeDir},
                       {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                       {"LANG", "C.UTF-8"}};
    if (!compositor.display.empty()) all.push_back({"WAYLAND_DISPLAY", compositor.display});
    if (!compositor.swaySocket.empty()) all.push_back({"SWAYSOCK", compositor.swaySocket});
    // An entry of `extra` overwrites the one of the same name or is added, so no name appears
    // twice. LaunchSway relies on this to give a nested sway the WAYLAND_DISPLAY of its outer
    // compositor.
    for (const auto& entry : extra) {
        bool replaced = false;
        for (auto& have : all)
            if (have.first == entry.first) {
                have.second = entry.second;
                replaced = true;
            }
        if (!replaced) all.push_back(entry);
    }
    // Empty values are dropped only now, after the merge, so an empty entry in `extra` can remove
    // a default such as LANG.
    std::vector<std::string> flat;
    for (const auto& entry : all)
        if (!entry.second.empty()) flat.push_back(entry.first + "=" + entry.second);
    return flat;
}

// Opened by the test process before the fork, so the runner needs no right to write in the output
// folder. An earlier file of the same name is emptied. Returns -1 on failure, which Spawn takes as
// /dev/null.
int OpenOutput(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Follows the shell's convention: exit codes stay as they are and a death by signal gives 128 plus
// its number, so SIGKILL (9) reads as 137. The -2 stands for a status that is neither.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -2;
}

// A folder of the runner's, mode 0700.
bool MakePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0) return false;
    // Under root this hands the folder to nobody; otherwise it names the owner the folder already
    // has.
    return chown(path.c_str(), RunnerUid(), RunnerGid()) == 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// FTW_DEPTH visits the contents before their folder, since remove() fails on a folder that is not
// empty. FTW_PHYS keeps the walk from following symbolic links: the link is removed, not its
// target.
void RemoveFolder(const std::string& path) {
    if (!path.empty()) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool WriteText(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "w");
    if (!file) return false;
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes may reach the disk only in fclose, so its result counts as part of the write.
    // It is called first in the expression so that the file is closed even after a short write.
    ok = fclose(file) == 0 && ok;
    return ok && chown(path.c_str(), RunnerUid(), RunnerGid()) == 0;
}

// The private folder of a compositor: home/ and run/ of the runner's inside
// one that anyone may pass through.
bool MakeFolders(Compositor* compositor) {
    char pattern[] = "/tmp/redclock-wl-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    compositor->folder = pattern;
    // mkdtemp makes the folder with mode 0700. Under root, nobody could then not reach home/ and
    // run/ inside it.
    chmod(pattern, 0755);
    compositor->home = compositor->folder + "/home";
    compositor->runtimeDir = compositor->folder + "/run";
    return MakePrivateFolder(compositor->home) && MakePrivateFolder(compositor->runtimeDir);
}

void ReportStartFailure(const Compositor& compositor, const char* what) {
    fprintf(stderr, "%s did not come up within %d ms; its log (%s):\n%s\n", what,
            kCompositorStartLimitMs, compositor.logPath.c_str(),
            ReadFile(compositor.logPath).c_str());
}

// Works only for children of this process: waitpid gives 0 while the child runs, its pid once it
// has ended, and -1 if it cannot be waited for.
bool Alive(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
}

// Reads one line of the pointer's answers within the limit.
bool ReadAnswer(int fd, std::string* line) {
    line->clear();
    // The limit covers the whole line, not each byte, so a tool that trickles out characters
    // cannot stretch it.
    uint64_t until = NowMs() + kToolLimitMs;
    for (;;) {
        uint64_t now = NowMs();
        struct pollfd ready = {fd, POLLIN, 0};
        if (now >= until || poll(&ready, 1, static_cast<int>(until - now)) <= 0) return false;
        char c;
        // One byte at a time, so that nothing after the newline is taken from the pipe. A read of
        // 0 means the tool closed its output, and the answer fails at once instead of at the
        // limit.
        if (read(fd, &c, 1) != 1) return false;
        if (c == '\n') return true;
        *line += c;
    }
}

// Starts the pointer tool with a pipe each way and keeps the test's two ends in the compositor.
// The display must be set before, because the tool finds the compositor through its environment.
// After a failed first answer the pid and pipe ends stay recorded, for StopCompositor to clean up.
bool StartPointer(Compositor* compositor) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    Spawn spawn;
    spawn.args = {POINTER_TOOL_PATH};
    spawn.environment = EnvironmentFor(*compositor, {});
    spawn.in = in[0];
    spawn.out = out[1];
    int err = OpenOutput(BuildPath(TestName() + ".pointer.stderr"));
    spawn.err = err;
    compositor->pointerPid = Start(spawn);
    // The child has its own copies. If the test kept out[1] open, ReadAnswer would never see the
    // end of the output when the tool dies.
    close(in[0]);
    close(out[1]);
    if (err >= 0) close(err);
    // This end was made close-on-exec, so programs started later do not inherit it. A copy in one
    // of them would hold the pipe open, and the tool would not see its input end when
    // StopCompositor closes this one.
    compositor->pointerIn = in[1];
    compositor->pointerOut = out[0];
    // An empty line answers once the device exists.
    return Pointer(*compositor, "");
}

}  // namespace

// Milliseconds of the monotonic clock: good for limits and differences, unaffected by changes to
// the time of day, and not a date.
uint64_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// Splits the time into seconds and nanoseconds: 1500 gives 1 s and 500000000 ns. A signal may end
// the sleep early; the waiting loops here check NowMs themselves, so that only costs them one more
// turn.
void SleepMs(int ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

std::string BuildPath(const std::string& file) {
    return std::string(REDCLOCK_E2E_OUTPUT) + "/" + file;
}

// The whole file as bytes. A file that cannot be opened gives an empty string, just like an empty
// file; the polling callers treat both as "nothing there yet".
std::string ReadFile(const std::string& path) {
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
}

namespace {

// `outer`: the compositor whose client this sway is, or null for a headless
// one.
bool LaunchSway(Compositor* compositor, const Compositor* outer, int width, int height,
                const std::vector<std::string>& extraConfig) {
    *compositor = Compositor();
    // The fields were just reset, so a compositor still running in this object must be stopped
    // before it is started again; its pid and folder are forgotten here.
    compositor->kind = CompositorKind::Sway;
    compositor->width = width;
    compositor->height = height;
    compositor->output = outer ? "WL-1" : "HEADLESS-1";
    if (!MakeFolders(compositor)) return false;
    // The exec line runs once sway takes clients: it names the socket.
    std::string config = "default_border none\n"
                         "output " +
                         compositor->output + " mode " + std::to_string(width) + "x" +
                         std::to_string(height) +
                         "\n"
                         "xwayland disable\n";
    // Added after the built-in lines and before the exec line, one sway command per entry.
    for (const std::string& line : extraConfig) config += line + "\n";
    // The two names are written to ready.new and then renamed. The rename happens in one step, so
    // the loop below never finds a half-written ready file.
    config += "exec sh -c 'echo \"$WAYLAND_DISPLAY $SWAYSOCK\" >\"$XDG_RUNTIME_DIR/ready.new\" &&"
              " mv \"$XDG_RUNTIME_DIR/ready.new\" \"$XDG_RUNTIME_DIR/ready\"'\n";
    std::string configPath = compositor->home + "/sway.config";
    if (!WriteText(configPath, config)) return false;
    compositor->logPath = BuildPath(TestName() + (outer ? ".nested-sway.log" : ".sway.log"));
    Environment backend = {
        {"WLR_BACKENDS", "headless"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}, {"WLR_RENDERER", "pixman"}};
    // An absolute WAYLAND_DISPLAY names the outer socket from another
    // runtime folder.
    if (outer)
        backend = {{"WLR_BACKENDS", "wayland"},
                   {"WLR_RENDERER", "pixman"},
                   {"WAYLAND_DISPLAY", outer->runtimeDir + "/" + outer->display}};
    Spawn spawn;
    spawn.args = {"sway", "-c", configPath};
    spawn.environment = EnvironmentFor(*compositor, backend);
    spawn.err = OpenOutput(compositor->logPath);
    compositor->pid = Start(spawn);
    if (spawn.err >= 0) close(spawn.err);
    // Waits for the ready file, and gives up early if sway has already ended, so a bad
    // configuration does not cost the whole limit.
    std::string ready = compositor->runtimeDir + "/ready";
    uint64_t until = NowMs() + kCompositorStartLimitMs;
    while (access(ready.c_str(), R_OK) != 0) {
        if (NowMs() >= until || !Alive(compositor->pid)) {
            ReportStartFailure(*compositor, "sway");
            StopCompositor(compositor);
            return false;
        }
        SleepMs(20);
    }
    // The widths in the format are one less than the arrays, leaving room for the terminating
    // zero. Both names end at white space.
    char display[256] = {0}, socket[512] = {0};
    if (sscanf(ReadFile(ready).c_str(), "%255s %511s", display, socket) != 2) {
        StopCompositor(compositor);
        return false;
    }
    // Set before StartPointer and any client: EnvironmentFor leaves out WAYLAND_DISPLAY and
    // SWAYSOCK while these are empty.
    compositor->display = display;
    compositor->swaySocket = socket;
    if (!StartPointer(compositor)) {
        fprintf(stderr, "the pointer device did not start: %s\n",
                ReadFile(BuildPath(TestName() + ".pointer.stderr")).c_str());
        StopCompositor(compositor);
        return false;
    }
    return true;
}

}  // namespace

bool StartSway(Compositor* compositor, int width, int height,
               const std::vector<std::string>& extraConfig) {
    return LaunchSway(compositor, nullptr, width, height, extraConfig);
}

bool StartNestedSway(Compositor* compositor, const Compositor& outer, int width, int height) {
    return LaunchSway(compositor, &outer, width, height, {});
}

// Starts a headless weston under a fixed socket name; the private runtime folder keeps sessions
// with the same name apart. Unlike the sway start, this one starts no pointer tool.
bool StartWeston(Compositor* compositor, int width, int height) {
    *compositor = Compositor();
    compositor->kind = CompositorKind::Weston;
    compositor->width = width;
    compositor->height = height;
    if (!MakeFolders(compositor)) return false;
    compositor->logPath = BuildPath(TestName() + ".weston.log");
    Spawn spawn;
    // --debug: the screenshooter is offered to every client; --idle-time=0:
    // no blanking or lock while a test runs.
    spawn.args = {"weston",
                  "--backend=headless-backend.so",
                  "--use-pixman",
                  "--width=" + std::to_string(width),
                  "--height=" + std::to_string(height),
                  "--socket=wayland-test",
                  "--debug",
                  "--idle-time=0"};
    spawn.environment = EnvironmentFor(*compositor, {});
    spawn.err = OpenOutput(compositor->logPath);
    spawn.out = spawn.err;
    compositor->pid = Start(spawn);
    if (spawn.err >= 0) close(spawn.err);
    // Screenshot in the loop below already needs the display, since its tool runs as a client.
    compositor->display = "wayland-test";
    compositor->output = "headless";
    // The socket comes before the shell: the compositor takes clients once a
    // screenshot of it can be had.
    uint64_t until = NowMs() + kCompositorStartLimitMs;
    Picture picture;
    // The limit is checked between tries, and a try can itself last up to kToolLimitMs, so the
    // wait may run somewhat past kCompositorStartLimitMs.
    while (!Screenshot(*compositor, &picture)) {
        if (NowMs() >= until || !Alive(compositor->pid)) {
            ReportStartFailure(*compositor, "weston");
            StopCompositor(compositor);
            return false;
        }
        SleepMs(100);
    }
    return true;
}

// Only the folders, with no process and no display: for clients that should find no compositor.
// StopCompositor still removes the folder.
bool NoCompositor(Compositor* compositor) {
    *compositor = Compositor();
    return MakeFolders(compositor);
}

namespace {

// Asks with SIGTERM first and leaves the rest to WaitExit, which sends SIGKILL after the limit.
// Only its -1 means that happened.
void EndProcess(pid_t* pid, const char* what) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    Program process;
    process.pid = *pid;
    if (WaitExit(&process, kStopLimitMs) == -1)
        fprintf(stderr, "%s ignored SIGTERM for %d ms: killed\n", what, kStopLimitMs);
    *pid = 0;
}

}  // namespace

// Also serves a start that failed halfway, since each step looks whether its part exists. What is
// released is reset to -1, 0 or empty, so a second call does nothing. Clients from StartClient are
// not tracked here; their Program objects remain with the caller.
void StopCompositor(Compositor* compositor) {
    // The pointer device ends at the end of its input.
    if (compositor->pointerIn >= 0) close(compositor->pointerIn);
    compositor->pointerIn = -1;
    if (compositor->pointerPid > 0) {
        Program pointer;
        pointer.pid = compositor->pointerPid;
        if (WaitExit(&pointer, kStopLimitMs) == -1)
            fprintf(stderr, "wl-test-pointer did not end with its input: killed\n");
        compositor->pointerPid = 0;
    }
    if (compositor->pointerOut >= 0) close(compositor->pointerOut);
    compositor->pointerOut = -1;
    EndProcess(&compositor->pid, compositor->kind == CompositorKind::Sway ? "sway" : "weston");
    // Comes last, as the processes above keep their sockets and files in this folder.
    RemoveFolder(compositor->folder);
    compositor->folder.clear();
}

bool CompositorRunning(const Compositor& compositor) { return Alive(compositor.pid); }

// Ends the compositor abruptly, as in a crash. waitpid blocks until it is gone, so on return its
// connections are closed. The pointer tool and the folder stay until StopCompositor.
void KillCompositor(Compositor* compositor) {
    if (compositor->pid > 0) {
        kill(compositor->pid, SIGKILL);
        waitpid(compositor->pid, nullptr, 0);
    }
    compositor->pid = 0;
}

// Starts a program and returns without waiting. A second client with the same tag in one test
// writes over the first one's output files. If the fork fails, pid is -1, and WaitExit then
// returns -2 at once.
Program StartClient(const Compositor& compositor, const std::string& path,
                    const std::vector<std::string>& args, const Environment& environment,
                    const std::string& tag) {
    Program program;
    program.stderrPath = BuildPath(TestName() + "." + tag + ".stderr");
    program.stdoutPath = BuildPath(TestName() + "." + tag + ".stdout");
    Spawn spawn;
    spawn.args = {path};
    spawn.args.insert(spawn.args.end(), args.begin(), args.end());
    spawn.environment = EnvironmentFor(compositor, environment);
    spawn.out = OpenOutput(program.stdoutPath);
    spawn.err = OpenOutput(program.stderrPath);
    // A folder the runner owns, so files written under relative names go away with the session.
    spawn.cwd = compositor.runtimeDir;
    program.pid = Start(spawn);
    if (spawn.out >= 0) close(spawn.out);
    if (spawn.err >= 0) close(spawn.err);
    return program;
}

// Also collects the ended process: the first call after its end stores the exit code and sets pid
// to 0. Later calls return false and leave exitCode alone, so the code must be taken from that
// first call.
bool StillRunning(Program* program, int* exitCode) {
    if (program->pid <= 0) return false;
    int status = 0;
    pid_t done = waitpid(program->pid, &status, WNOHANG);
    if (done == 0) return true;
    if (exitCode) *exitCode = done == program->pid ? DecodeStatus(status) : -2;
    program->pid = 0;
    return false;
}

// Returns the decoded exit code, -1 if the limit passed and the process was killed, or -2 if there
// was no process or no status. It looks before it checks the limit, so a limit of 0 still
// recognises a process that has already ended.
int WaitExit(Program* program, int limitMs) {
    uint64_t until = NowMs() + static_cast<uint64_t>(limitMs);
    int code = -2;
    while (StillRunning(program, &code)) {
        if (NowMs() >= until) {
            KillProgram(program);
            return -1;
        }
        SleepMs(10);
    }
    return code;
}

void KillProgram(Program* program) {
    if (program->pid <= 0) return;
    kill(program->pid, SIGKILL);
    waitpid(program->pid, nullptr, 0);
    program->pid = 0;
}

namespace {

// Runs one tool to its end and returns what WaitExit gives. `args` must hold at least the program.
// The tool's standard output goes to /dev/null.
int RunIn(const Compositor& compositor, const std::vector<std::string>& args,
          const std::string& cwd, const Environment& environment) {
    Spawn spawn;
    spawn.args = args;
    spawn.environment = EnvironmentFor(compositor, environment);
    spawn.cwd = cwd;
    // One file for all tools of a test, emptied on each run, so it holds the messages of the last
    // tool only.
    spawn.err = OpenOutput(BuildPath(TestName() + ".tool.stderr"));
    Program tool;
    tool.pid = Start(spawn);
    if (spawn.err >= 0) close(spawn.err);
    // A tool that hangs fails the step that ran it, with its name, rather
    // than the whole test's time limit.
    int code = WaitExit(&tool, kToolLimitMs);
    if (code == -1)
        fprintf(stderr, "%s did not end within %d ms: killed\n", args[0].c_str(), kToolLimitMs);
    return code;
}

}  // namespace

int RunTool(const Compositor& compositor, const std::vector<std::string>& args,
            const Environment& environment) {
    return RunIn(compositor, args, compositor.runtimeDir, environment);
}

int PressKey(const Compositor& compositor, const std::string& name) {
    // wtype works through its options in order: it waits 200 ms, then presses and releases the
    // key.
    return RunTool(compositor, {"wtype", "-s", "200", "-k", name});
}

// Sends one command line and waits for its one answer, so commands and answers stay in step.
// Anything but "ok" counts as failure, as does a compositor without a pointer tool.
bool Pointer(const Compositor& compositor, const std::string& words) {
    if (compositor.pointerIn < 0) return false;
    std::string line = words + "\n";
    if (write(compositor.pointerIn, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return false;
    std::string answer;
    return ReadAnswer(compositor.pointerOut, &answer) && answer == "ok";
}

namespace {

// A binary PPM (P6, eight bits a channel), as grim writes it.
bool ReadPpm(const std::string& path, Picture* picture) {
    std::string bytes = ReadFile(path);
    int width = 0, height = 0, maximum = 0, used = 0;
    // %n stores how many bytes the header took and is not counted in the result, hence 3 and not
    // 4.
    if (sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &used) != 3 ||
        maximum != 255 || width <= 0 || height <= 0)
        return false;
    // For "P6\n800 600\n255\n", `used` is 14 and the pixels begin at byte 15, so a full picture
    // needs 15 + 480000 * 3 = 1440015 bytes. The picture is changed only after that check, so a
    // failed read leaves it as it was.
    size_t at = static_cast<size_t>(used) + 1;  // one white-space byte ends the header
    size_t count = static_cast<size_t>(width) * height;
    if (bytes.size() < at + count * 3) return false;
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(count);
    const unsigned char* rgb = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    for (size_t i = 0; i < count; ++i)
        picture->pixels[i] =
            (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    return true;
}

}  // namespace

// The tool writes into the runtime folder because it runs as the runner, who owns it. grim names
// the output to capture, while the weston tool gets only the path.
bool Screenshot(const Compositor& compositor, Picture* picture) {
    std::string path = compositor.runtimeDir + "/shot.ppm";
    std::vector<std::string> tool = {"grim", "-t", "ppm", "-o", compositor.output, path};
    if (compositor.kind == CompositorKind::Weston) tool = {SHOT_TOOL_PATH, path};
    bool ok = RunTool(compositor, tool) == 0 && ReadPpm(path, picture);
    // Removed after every try, so that a later tool that writes nothing cannot pass off the old
    // picture as a new one.
    unlink(path.c_str());
    return ok;
}
uint32_t PixelAt(const Picture& picture, int x, int y) {
    // Outside the picture the top byte is set. The readers here leave it 0 in every pixel, so this
    // value matches no real colour, not even black.
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return 0xFF000000u;
    return picture.pixels[static_cast<size_t>(y) * picture.width + x];
}

// Takes screenshots until `test` accepts one; `test` never sees a failed one. At least one is
// tried, whatever the limit. On failure `last` keeps the latest picture that could be read, for
// the test to report or save.
bool WaitForPicture(const Compositor& compositor, bool (*test)(const Picture&, const void*),
                    const void* context, int limitMs, Picture* last) {
    uint64_t until = NowMs() + static_cast<uint64_t>(limitMs);
    for (;;) {
        if (Screenshot(compositor, last) && test(*last, context)) return true;
        if (NowMs() >= until) return false;
        SleepMs(50);
    }
}

// The alpha channel is dropped, not composed.
bool ReadPng(const std::string& path, Picture* picture) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set after the begin call, which fills in the file's own format, and before PNG_IMAGE_SIZE,
    // which depends on it. libpng then converts any kind of PNG to four bytes a pixel.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    picture->width = static_cast<int>(image.width);
    picture->height = static_cast<int>(image.height);
    size_t count = static_cast<size_t>(picture->width) * picture->height;
    picture->pixels.resize(count);
    for (size_t i = 0; i < count; ++i)
        picture->pixels[i] =
            (uint32_t{rgba[4 * i]} << 16) | (uint32_t{rgba[4 * i + 1]} << 8) | rgba[4 * i + 2];
    return true;
}

// Bottom row first unless the height is negative, rows padded to four bytes.
bool ReadBmp(const std::string& path, Picture* picture) {
    std::string text = ReadFile(path);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (text.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    // Puts the little-endian fields together byte by byte, so neither alignment nor the byte order
    // of the machine matters.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
               (static_cast<uint32_t>(bytes[at + 2]) << 16) |
               (static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    // Byte 10 holds the start of the pixels, 18 the width, 22 the signed height and 28 the bits
    // per pixel; only 24 is accepted.
    uint32_t offset = u32(10);
    int32_t width = static_cast<int32_t>(u32(18)), height = static_cast<int32_t>(u32(22));
    int rows = height < 0 ? -height : height;
    if (width <= 0 || rows == 0 || (bytes[28] | bytes[29] << 8) != 24) return false;
    // Rounds up to a multiple of four: a width of 5 has 15 bytes of colour and takes 16, a width
    // of 4 has 12 and stays at 12.
    size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    if (text.size() < offset + rowBytes * rows) return false;
    picture->width = width;
    picture->height = rows;
    picture->pixels.assign(static_cast<size_t>(width) * rows, 0);
    for (int y = 0; y < rows; ++y) {
        // With three rows stored bottom first, picture row 0 is file row 2. Within a row the bytes
        // run blue, green, red, the reverse of the other two readers.
        int fileRow = height > 0 ? rows - 1 - y : y;
        const unsigned char* row = bytes + offset + rowBytes * fileRow;
        for (int x = 0; x < width; ++x)
            picture->pixels[static_cast<size_t>(y) * width + x] =
                (uint32_t{row[x * 3 + 2]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) | row[x * 3];
    }
    return true;
}

// The matching lines in file order, without their newlines. An empty prefix matches every line.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline counts too, so text from a file still being written may
        // end in an unfinished line.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Reads the file anew each time, so it may not exist yet at first. It returns once the prefix is
// there, which does not mean the rest of the line has been written.
bool WaitForLine(const std::string& path, const std::string& prefix, int limitMs) {
    uint64_t until = NowMs() + static_cast<uint64_t>(limitMs);
    for (;;) {
        if (!LinesStartingWith(ReadFile(path), prefix).empty()) return true;
        if (NowMs() >= until) return false;
        SleepMs(20);
    }
}

// CPU time of the process in nanoseconds, summed over its present threads; take the difference of
// two calls to measure a span. A thread that has ended drops out of the sum, so the total can
// fall. Returns -1 if the process has no /proc folder.
int64_t CpuNs(pid_t pid) {
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return -1;
    int64_t total = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        long long onCpu = 0;
        // The first number of schedstat is the time spent on a CPU. A thread that ends during the
        // walk gives an empty text and is passed over.
        if (sscanf(ReadFile(folder + "/" + entry->d_name + "/schedstat").c_str(), "%lld", &onCpu) ==
            1)
            total += onCpu;
    }
    closedir(dir);
    return total;
}

// Finds direct children only, not grandchildren. The kernel keeps 15 characters of a process name,
// so a longer `name` never matches.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    DIR* dir = opendir("/proc");
    if (!dir) return found;
    while (struct dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        // Keeps the entries that are numbers throughout, which are the processes, and skips the
        // likes of "self" and "meminfo".
        if (!*entry->d_name || *end) continue;
        // /proc/PID/stat: pid (comm) state ppid ...; the name may hold spaces
        // and parentheses, so the fields are read after its last ')'.
        std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        // A process that ended since readdir leaves an empty text here.
        if (open == std::string::npos || close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == name)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(dir);
    return found;
}
