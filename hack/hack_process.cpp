// The hack's process across its execs and at its end (see hack_process.h).
#include "hack_process.h"

#include "end_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "PID:NAME": the name for the process that PID runs after its exec (a
// restart in place, or a child between its fork and its exec).
const char kNameVariable[] = "REDCLOCK_HACK_NAME";

// execvp's search path where $PATH is unset.
const char kDefaultSearchPath[] = "/bin:/usr/bin";

bool IsProgramFile(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

bool OpenProgram(const char* path, OwnExecutable* found) {
    if (strlen(path) >= sizeof found->path || !IsProgramFile(path)) return false;
    int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    found->fd = fd;
    strcpy(found->path, path);
    return true;
}

// Each entry of $PATH in turn, as execvp looks; an empty one is the current
// directory.
bool SearchPath(const char* name, OwnExecutable* found) {
    const char* search = getenv("PATH");
    if (!search) search = kDefaultSearchPath;
    char candidate[PATH_MAX];
    for (const char* entry = search;; ++entry) {
        const char* end = strchr(entry, ':');
        size_t length = end ? static_cast<size_t>(end - entry) : strlen(entry);
        int written = length == 0 ? snprintf(candidate, sizeof candidate, "%s", name)
                                  : snprintf(candidate, sizeof candidate, "%.*s/%s",
                                             static_cast<int>(length), entry, name);
        if (written > 0 && static_cast<size_t>(written) < sizeof candidate &&
            OpenProgram(candidate, found))
            return true;
        if (!end) return false;
        entry = end;
    }
}

int g_endSignal = 0;  // set by EndProcess only, read at exit

void RaiseEndSignal() {
    if (g_endSignal == 0) return;
    fflush(nullptr);
    EndBySignalNow(g_endSignal);
}

}  // namespace

OwnExecutable FindOwnExecutable(const char* argv0) {
    OwnExecutable found;
    found.fd = -1;
    found.path[0] = '\0';
    // The magic link opens the very file that runs, wherever it came from.
    if (OpenProgram("/proc/self/exe", &found)) return found;
    if (!argv0 || !*argv0) return found;
    if (strchr(argv0, '/')) {
        OpenProgram(argv0, &found);
        return found;
    }
    SearchPath(argv0, &found);
    return found;
}

void ExecOwnExecutable(const OwnExecutable& program, char* const* argv) {
    if (program.fd < 0) {
        errno = ENOENT;
        return;
    }
    fexecve(program.fd, argv, environ);
    int failed = errno;
    execv(program.path, argv);
    errno = failed;
}

void KeepNameAcrossExec() {
    const char* value = getenv(kNameVariable);
    if (value) {
        char* rest = nullptr;
        long pid = strtol(value, &rest, 10);
        if (rest != value && *rest == ':' && pid == static_cast<long>(getpid()) && rest[1])
            prctl(PR_SET_NAME, rest + 1, 0, 0, 0);
    }
    unsetenv(kNameVariable);
}

void HandOnName() {
    char name[17] = {0};  // the kernel's 16 bytes, with room for the end
    if (prctl(PR_GET_NAME, name, 0, 0, 0) != 0 || !name[0]) return;
    char value[48];
    snprintf(value, sizeof value, "%ld:%s", static_cast<long>(getpid()), name);
    setenv(kNameVariable, value, 1);
}

void PrepareEndBySignal() { atexit(RaiseEndSignal); }

void EndProcess(HackEnd end) {
    if (end.signal == 0) exit(end.code);
    // Handlers run in the reverse order of their registration: the one that
    // raises, registered first, comes after every other.
    g_endSignal = end.signal;
    exit(128 + end.signal);
}

void EndBySignalNow(int number) {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    endsig::RaiseWithDefaultAction(number);
    _exit(128 + number);
}

int PendingOf(const int* signals, int count) {
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (int i = 0; i < count; ++i)
        if (sigismember(&pending, signals[i]) == 1) return signals[i];
    return 0;
}
