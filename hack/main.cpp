// redclock-hack: the saver as X11 screen-saver hosts start it. The options
// are the hosts' (-root, -window-id, -window); the program is the same one
// that redclock runs, in its preview mode inside the host window, as the
// Windows launcher's /p HWND would run it. A new host size starts the program
// again in place (same process id), since it lays itself out once.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "end_signals.h"
#include "fpu_precision.h"
#include "hack_options.h"
#include "hack_process.h"
#include "hack_window.h"
#include "startup.h"
#include "win32.h"
#include "x11/x11_host.h"

namespace {

// Set across the restart's exec to the process id, which exec keeps: a host
// (or a display) that is gone by the time the new process looks for it went
// during the restart, which ends the run as its going always does. A value
// inherited from a parent names another process and marks no restart.
const char kRestartVariable[] = "REDCLOCK_HACK_RESTARTED";

bool MarkedAsRestarted() {
    const char* value = getenv(kRestartVariable);
    if (!value) return false;
    char own[24];
    snprintf(own, sizeof own, "%ld", static_cast<long>(getpid()));
    return strcmp(value, own) == 0;
}

// A daemon may start the hack with 0-2 closed: the next descriptors opened
// (the self-pipe, the X socket) would take their numbers, and every line for
// stderr would go into the X connection. Opened in order, /dev/null takes
// the lowest closed number each time.
void OpenClosedStandardFds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened != fd && opened >= 0) close(opened);
    }
}

// Descriptors open when the process began (the host's, or none of ours
// after a restart); every other one is closed by the restart's exec.
const int kMaxTrackedFd = 1024;
bool g_inheritedFd[kMaxTrackedFd];

void NoteInheritedFds() {
    for (int fd = 0; fd < kMaxTrackedFd; ++fd) g_inheritedFd[fd] = fcntl(fd, F_GETFD) != -1;
}

// Font files and the like, opened by libraries without O_CLOEXEC.
void CloseOwnFdsOnExec() {
    for (int fd = 3; fd < kMaxTrackedFd; ++fd) {
        if (g_inheritedFd[fd]) continue;
        int flags = fcntl(fd, F_GETFD);
        if (flags != -1) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// The signals that end a run, each ending the process by itself once the
// run is cleaned up, so that the host's wait status tells what ended it.
// Blocked from the first instruction on (a restart's exec keeps the mask and
// what is pending) until EndAtOnceDuringStart catches them; the backend's own
// handler takes over before it opens the display, SIGUSR1 once the host is
// found.
const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};
const int kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

void SetEndSignalsBlocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    for (int number : kEndSignals) sigaddset(&set, number);
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void EndDuringStart(int number) { EndBySignalNow(number); }

// Nothing of the start needs undoing, and a stalled display would keep a
// signal that waits for the start to finish from ever acting.
void EndAtOnceDuringStart() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = EndDuringStart;
    sigemptyset(&action.sa_mask);
    for (int number : kEndSignals) sigaction(number, &action, nullptr);
    SetEndSignalsBlocked(false);
}

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The program in its preview mode with the host as the parent, from the
// argument list the launcher's /p would give it.
int RunPreview(uint32_t host, const char* program) {
    UseExtendedPrecision();
    static char commandLine[64];
    snprintf(commandLine, sizeof commandLine, "redclock-hack /p %lu",
             static_cast<unsigned long>(host));
    if (!SplitCommandLine(commandLine, program, AnsiLeadBytes(), &g_arguments)) return 1;
    char* tail = const_cast<char*>(CommandLineTail(commandLine));
    return WinMain(GetModuleHandleA(nullptr), nullptr, tail, SW_SHOWDEFAULT);
}

void StartAgain(const OwnExecutable& program, char** argv, const char* name) {
    x11::CloseForRestart();
    CloseOwnFdsOnExec();
    char pid[24];
    snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
    setenv(kRestartVariable, pid, 1);
    HandOnName();
    ExecOwnExecutable(program, argv);
    fprintf(stderr, "%s: cannot start again: %s\n", name, strerror(errno));
    _exit(1);
}

// A signal ends the run (the backend's handler took it), or waits blocked
// since the run ended: either way the process ends by it.
HackEnd EndOfRun(int code) {
    int signal = endsig::First();
    if (signal == 0) signal = PendingOf(kEndSignals, kEndSignalCount);
    return HackEnd{code, signal};
}

HackEnd RunHosted(const HackOptions& options, const OwnExecutable& program, char** argv,
                  const char* name) {
    bool restarted = MarkedAsRestarted();
    unsetenv(kRestartVariable);
    endsig::EndOverdueBySignal();
    switch (x11::StartHosted(options.target == kHackRoot, options.windowId)) {
        case x11::kHostNoDisplay:
            // The backend said which display. Gone during a restart, it ends
            // the run as its loss always does.
            return HackEnd{restarted ? 0 : 1, 0};
        case x11::kHostNoWindow:
            if (restarted) return HackEnd{0, 0};
            fprintf(stderr, "%s: no window 0x%lx on this display\n", name,
                    static_cast<unsigned long>(options.windowId));
            return HackEnd{1, 0};
        case x11::kHostInputOnly:
            fprintf(stderr, "%s: window 0x%lx is InputOnly\n", name,
                    static_cast<unsigned long>(x11::HostedWindowId()));
            return HackEnd{1, 0};
        case x11::kHostTooLarge:
            fprintf(stderr, "%s: window 0x%lx is too large to draw in\n", name,
                    static_cast<unsigned long>(x11::HostedWindowId()));
            return HackEnd{1, 0};
        case x11::kHostReady: break;
    }
    // Without its executable (no /proc, and argv[0] names no file) it could
    // not start again: it draws on at the size it has.
    static char keepSize[160];
    if (program.fd < 0) {
        snprintf(keepSize, sizeof keepSize,
                 "%s: cannot find its own executable to start again: the clock keeps its size\n",
                 name);
        x11::KeepSizeOnResize(keepSize);
    }
    int code = RunPreview(x11::HostedWindowId(), argv[0]);
    SetEndSignalsBlocked(true);
    if (x11::RestartWanted()) StartAgain(program, argv, name);
    return EndOfRun(code);
}

}  // namespace

int main(int argc, char** argv) {
    SetEndSignalsBlocked(true);
    OpenClosedStandardFds();
    NoteInheritedFds();
    KeepNameAcrossExec();
    PrepareEndBySignal();
    const char* name = BaseName(argv[0]);
    HackOptions options;
    char message[200];
    switch (ParseHackOptions(argc, argv, getenv("XSCREENSAVER_WINDOW"), &options, message,
                             sizeof message)) {
        case kHackHelp: fputs(HackUsage(), stdout); return 0;
        case kHackBad: fprintf(stderr, "%s: %s (try -help)\n", name, message); return 1;
        case kHackRun: break;
    }
    if (options.display) setenv("DISPLAY", options.display, 1);
    // Found before the first resize can ask for it: a minimal container may
    // have no /proc, and the file at argv[0] may be replaced meanwhile.
    OwnExecutable program = FindOwnExecutable(argv[0]);
    EndAtOnceDuringStart();
    if (options.target == kHackOwnWindow) EndProcess(RunOwnWindow(argv[0], program));
    EndProcess(RunHosted(options, program, argv, name));
}
