#include "x11_session.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Connections to killed servers: kept to the end of the process (a plain
// array, which no destructor clears before the leak check runs), never used.
Display* g_deadConnections[16];
int g_deadCount = 0;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

std::vector<char*> Argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In the child after fork: dies with the test process, so that a failed
// assertion never leaves a server or a saver behind.
void TieToParent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

std::string TestName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "x11";
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

}  // namespace

uint64_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepMs(int ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

std::string BuildPath(const std::string& file) {
    return std::string(REDCLOCK_E2E_OUTPUT) + "/" + file;
}

namespace {

// Runs `args` (a server that takes -displayfd: its last two arguments are
// "-displayfd" and a placeholder) and connects to it once it listens.
bool LaunchServer(XServer* server, std::vector<std::string> args) {
    *server = XServer{0, -1, nullptr, ""};
    int fds[2];
    if (pipe(fds) != 0) return false;
    args.back() = std::to_string(fds[1]);
    pid_t pid = fork();
    if (pid == 0) {
        TieToParent();
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv = Argv(args);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    server->pid = pid;
    // The server writes the display number it took once it listens; one that
    // has not within the limit is taken for one that will not.
    char text[32] = {0};
    size_t got = 0;
    uint64_t until = NowMs() + kServerStartLimitMs;
    while (got < sizeof text - 1) {
        struct pollfd ready = {fds[0], POLLIN, 0};
        uint64_t now = NowMs();
        if (now >= until || poll(&ready, 1, static_cast<int>(until - now)) <= 0) {
            fprintf(stderr, "%s did not give its display within %d ms\n", args[0].c_str(),
                    kServerStartLimitMs);
            break;
        }
        ssize_t n = read(fds[0], text + got, sizeof text - 1 - got);
        if (n <= 0 || strchr(text, '\n')) break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    if (text[0] < '0' || text[0] > '9') {
        StopServer(server);
        return false;
    }
    server->number = atoi(text);
    server->name = ":" + std::to_string(server->number);
    XSetErrorHandler(IgnoreXError);
    server->display = XOpenDisplay(server->name.c_str());
    if (!server->display) {
        StopServer(server);
        return false;
    }
    return true;
}

}  // namespace

bool StartServer(XServer* server, int width, int height, const std::vector<std::string>& extraArgs,
                 int depth) {
    char screen[32];
    snprintf(screen, sizeof screen, "%dx%dx%d", width, height, depth);
    // -br: a black root, so anything not black came from the program.
    std::vector<std::string> args = {"Xvfb",      "-screen", "0",   screen,
                                     "-nolisten", "tcp",     "-br", "-noreset"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.insert(args.end(), {"-displayfd", ""});
    return LaunchServer(server, args);
}

bool DummyServerPossible() { return geteuid() == 0 && access("/usr/bin/Xorg", X_OK) == 0; }

// The dummy video driver's server, as tests/x11/xorg-dummy.conf sets it up.
bool StartDummyServer(XServer* server) {
    std::string base = BuildPath(TestName());
    std::string folder = base + ".xorg.d";
    mkdir(folder.c_str(), 0755);
    // No VT of the machine is taken or switched: the server shares the
    // console's and keeps the terminal it was started from.
    std::vector<std::string> args = {"Xorg",
                                     "-config",
                                     REDCLOCK_DUMMY_XORG_CONFIG,
                                     "-configdir",
                                     folder,
                                     "-logfile",
                                     base + ".xorg.log",
                                     "-nolisten",
                                     "tcp",
                                     "-noreset",
                                     "-sharevts",
                                     "-novtswitch",
                                     "-keeptty",
                                     "-br",
                                     "-displayfd",
                                     ""};
    return LaunchServer(server, args);
}

void StopServer(XServer* server) {
    if (server->display) XCloseDisplay(server->display);
    server->display = nullptr;
    if (server->pid > 0) {
        kill(server->pid, SIGTERM);
        kill(server->pid, SIGCONT);  // a paused server acts on the SIGTERM only once it runs
        Program process = {server->pid, "", ""};
        if (WaitExit(&process, kServerStopLimitMs) == -1)
            fprintf(stderr, "X server %d ignored SIGTERM for %d ms: killed\n", server->number,
                    kServerStopLimitMs);
    }
    server->pid = 0;
}

void PauseServer(XServer* server) {
    if (server->pid > 0) kill(server->pid, SIGSTOP);
}

void ResumeServer(XServer* server) {
    if (server->pid > 0) kill(server->pid, SIGCONT);
}

namespace {

// A killed server leaves its lock file and socket. Two servers that start at
// once may both take such a stale lock for their own, and one of them then
// fails under its clients; the tests run in parallel, so the dead server's
// leftovers go with it, while the lock still names it (not a new server that
// took the number meanwhile).
void RemoveLeftovers(const XServer& server) {
    char lock[64], socket[64];
    snprintf(lock, sizeof lock, "/tmp/.X%d-lock", server.number);
    snprintf(socket, sizeof socket, "/tmp/.X11-unix/X%d", server.number);
    FILE* file = fopen(lock, "r");
    if (!file) return;
    long owner = 0;
    bool ours = fscanf(file, "%ld", &owner) == 1 && owner == static_cast<long>(server.pid);
    fclose(file);
    if (!ours) return;
    unlink(socket);
    unlink(lock);
}

}  // namespace

void KillServer(XServer* server) {
    if (server->pid > 0) {
        kill(server->pid, SIGKILL);
        waitpid(server->pid, nullptr, 0);
        RemoveLeftovers(*server);
    }
    server->pid = 0;
    // The test's own connection is dead now; Xlib's default I/O handler would
    // end the test process on the next request (XCloseDisplay included), so
    // it is only kept.
    if (g_deadCount < 16) g_deadConnections[g_deadCount++] = server->display;
    server->display = nullptr;
}

namespace {

// unshare and a shell that exec the program (same pid) in a new IPC
// namespace. There the segment ids start again from the bottom, where the
// server's own namespace may hold a live segment of the same id; a high
// first id makes the server's attach fail rather than find another segment.
std::vector<std::string> InOwnIpcNamespace(const std::vector<std::string>& command) {
    std::vector<std::string> all = {"unshare", "-i"};
    if (geteuid() != 0) all.push_back("-r");
    all.insert(all.end(), {"--", "sh", "-c",
                           "echo 2000000000 >/proc/sys/kernel/shm_next_id 2>/dev/null; "
                           "exec \"$0\" \"$@\""});
    all.insert(all.end(), command.begin(), command.end());
    return all;
}

}  // namespace

bool OwnIpcNamespacePossible() {
    pid_t pid = fork();
    if (pid == 0) {
        TieToParent();
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<std::string> command = InOwnIpcNamespace({"true"});
        std::vector<char*> argv = Argv(command);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

Program StartProgram(const XServer& server, const std::string& path,
                     const std::vector<std::string>& args, bool ownIpcNamespace) {
    Program program;
    program.stderrPath = BuildPath(TestName() + ".stderr");
    program.stdoutPath = BuildPath(TestName() + ".stdout");
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    if (ownIpcNamespace) all = InOwnIpcNamespace(all);
    program.pid = fork();
    if (program.pid == 0) {
        TieToParent();
        setenv("DISPLAY", server.name.c_str(), 1);
        int err = open(program.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, 2);
        int out = open(program.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, 1);
        std::vector<char*> argv = Argv(all);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return program;
}

namespace {

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -2;
}

}  // namespace

bool StillRunning(Program* program, int* exitCode) {
    if (program->pid <= 0) return false;
    int status = 0;
    pid_t done = waitpid(program->pid, &status, WNOHANG);
    if (done == 0) return true;
    if (exitCode) *exitCode = done == program->pid ? DecodeStatus(status) : -2;
    program->pid = 0;
    return false;
}

int WaitExit(Program* program, int limitMs) {
    uint64_t until = NowMs() + static_cast<uint64_t>(limitMs);
    int code = -2;
    while (StillRunning(program, &code)) {
        if (NowMs() >= until) {
            kill(program->pid, SIGKILL);
            waitpid(program->pid, nullptr, 0);
            program->pid = 0;
            return -1;
        }
        SleepMs(10);
    }
    return code;
}

int WaitStatus(Program* program, int limitMs) {
    if (program->pid <= 0) return -1;
    uint64_t until = NowMs() + static_cast<uint64_t>(limitMs);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(program->pid, &status, WNOHANG);
        if (done == program->pid) {
            program->pid = 0;
            return status;
        }
        if (done < 0 || NowMs() >= until) {
            kill(program->pid, SIGKILL);
            waitpid(program->pid, nullptr, 0);
            program->pid = 0;
            return -1;
        }
        SleepMs(10);
    }
}

namespace {

std::string ReadWhole(const std::string& path) {
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
}

}  // namespace

std::string ReadStderr(const Program& program) { return ReadWhole(program.stderrPath); }
std::string ReadStdout(const Program& program) { return ReadWhole(program.stdoutPath); }

int RunTool(const XServer& server, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        TieToParent();
        setenv("DISPLAY", server.name.c_str(), 1);
        std::vector<char*> argv = Argv(args);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // A tool that hangs (on a server that stopped answering) fails the step
    // that ran it, with its name, rather than the whole test's time limit.
    Program tool = {pid, "", ""};
    int code = WaitExit(&tool, kToolLimitMs);
    if (code == -1)
        fprintf(stderr, "%s did not end within %d ms: killed\n", args[0].c_str(), kToolLimitMs);
    return code;
}

namespace {

// One channel of a server pixel widened to eight bits, its top bits repeated
// below it, so a full channel of any width reads back as 0xFF.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1)) ++shift;
    while ((mask >> (shift + bits)) & 1) ++bits;
    uint32_t value = static_cast<uint32_t>((pixel & mask) >> shift);
    uint32_t wide = 0;
    for (int filled = 0; filled < 8; filled += bits)
        wide |= bits >= 8 - filled ? value >> (bits - (8 - filled)) : value << (8 - filled - bits);
    return wide & 0xFF;
}

uint32_t ToRgb(const Visual* visual, unsigned long pixel) {
    return Channel(pixel, visual->red_mask) << 16 | Channel(pixel, visual->green_mask) << 8 |
           Channel(pixel, visual->blue_mask);
}

}  // namespace

bool GrabScreen(const XServer& server, Picture* picture) {
    Display* display = server.display;
    if (!display) return false;
    Window root = DefaultRootWindow(display);
    int width = DisplayWidth(display, DefaultScreen(display));
    int height = DisplayHeight(display, DefaultScreen(display));
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(static_cast<size_t>(width) * height);
    const Visual* visual = DefaultVisual(display, DefaultScreen(display));
    // A colormapped or grey visual: each pixel is a cell of the default
    // colormap, whose colours are read once per picture.
    std::vector<uint32_t> cells;
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
        std::vector<XColor> colours(static_cast<size_t>(visual->map_entries));
        for (size_t i = 0; i < colours.size(); ++i) colours[i].pixel = i;
        XQueryColors(display, DefaultColormap(display, DefaultScreen(display)), colours.data(),
                     visual->map_entries);
        for (const XColor& c : colours)
            cells.push_back(static_cast<uint32_t>(c.red >> 8) << 16 |
                            static_cast<uint32_t>(c.green >> 8) << 8 | (c.blue >> 8));
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            picture->pixels[static_cast<size_t>(y) * width + x] =
                cells.empty() ? ToRgb(visual, pixel)
                              : (pixel < cells.size() ? cells[pixel] : 0xFF000000u);
        }
    XDestroyImage(image);
    return true;
}

uint32_t PixelAt(const Picture& picture, int x, int y) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return 0xFF000000u;
    return picture.pixels[static_cast<size_t>(y) * picture.width + x];
}

bool WaitForPicture(const XServer& server, bool (*test)(const Picture&, const void*),
                    const void* context, int limitMs, Picture* last) {
    uint64_t until = NowMs() + static_cast<uint64_t>(limitMs);
    for (;;) {
        if (GrabScreen(server, last) && test(*last, context)) return true;
        if (NowMs() >= until) return false;
        SleepMs(50);
    }
}

int MappedTopLevelWindows(const XServer& server, Window* first) {
    Display* display = server.display;
    int mapped = 0;
    for (Window child : Children(display, DefaultRootWindow(display))) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, child, &attributes) &&
            attributes.map_state == IsViewable) {
            if (mapped == 0 && first) *first = child;
            ++mapped;
        }
    }
    return mapped;
}

std::vector<Window> Children(Display* display, Window parent) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, parent, &root, &up, &children, &count))
        result.assign(children, children + count);
    if (children) XFree(children);
    return result;
}

std::string Decimal(Window id) { return std::to_string(static_cast<unsigned long>(id)); }

bool SendSyntheticDestroy(Display* display, Window window) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xdestroywindow.type = DestroyNotify;
    event.xdestroywindow.event = window;
    event.xdestroywindow.window = window;
    bool sent = XSendEvent(display, window, False, StructureNotifyMask, &event) != 0;
    XSync(display, False);
    return sent;
}

// Alpha is in the top byte of each ARGB value.
bool CursorBlank(Display* display) {
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) return false;
    bool blank = true;
    for (int i = 0; i < image->width * image->height; ++i)
        if ((image->pixels[i] >> 24) & 0xFF) blank = false;
    XFree(image);
    return blank;
}

// /proc/sysvipc/shm: a header line, then key, id, mode (octal; SHM_DEST is
// 01000), size, creator, last user, attach count for each segment.
Segments SharedSegmentsOf(pid_t pid) {
    Segments result = {0, 0, true, 0};
    FILE* file = fopen("/proc/sysvipc/shm", "r");
    if (!file) return result;
    char line[512];
    if (!fgets(line, sizeof line, file)) line[0] = 0;  // the header
    while (fgets(line, sizeof line, file)) {
        long key = 0, id = 0, size = 0, creator = 0, last = 0, attached = 0;
        unsigned mode = 0;
        if (sscanf(line, "%ld %ld %o %ld %ld %ld %ld", &key, &id, &mode, &size, &creator, &last,
                   &attached) != 7 ||
            creator != pid)
            continue;
        ++result.created;
        if (key == IPC_PRIVATE) ++result.createdPrivate;
        if (!(mode & 01000) || attached < 2) result.allAttachedAndRemoved = false;
        if (size > result.largestBytes) result.largestBytes = size;
    }
    fclose(file);
    return result;
}
