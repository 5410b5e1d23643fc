// The hack as a process: the executable that its restart in place and
// -window's drawing process run (found once at start, so that neither needs
// /proc), the name it keeps across those execs (what pgrep, ps -C and top
// show), and its end by the signal of a host that ends it.
#pragma once

#include <limits.h>

struct OwnExecutable {
    int fd;               // the running program, O_PATH and close-on-exec; -1: not found
    char path[PATH_MAX];  // what was opened; empty when nothing was
};

// Opens the running program once, at start: /proc/self/exe where /proc is
// mounted, else argv[0] as execvp would find it (a name with a slash as it
// stands, from the directory of the start; a bare name on $PATH).
OwnExecutable FindOwnExecutable(const char* argv0);

// Runs the program again in this process with `argv` and the environment.
// Returns only on failure, with errno set.
void ExecOwnExecutable(const OwnExecutable& program, char* const* argv);

// At start: takes back the name that the process that exec'd this one had
// (an exec names the process after the file it ran: "exe" for /proc/self/exe,
// a number for a descriptor). A name handed on from any other process is
// ignored.
void KeepNameAcrossExec();
// Just before an exec of ExecOwnExecutable in this process: hands the
// process's name on to the program that the exec starts.
void HandOnName();

// How a run ended: by a signal (ends the process by it), or with a code.
struct HackEnd {
    int code;
    int signal;  // 0: none
};

// At start, before anything that registers work for exit: lets EndProcess
// raise its signal after that work (the display's close among it).
void PrepareEndBySignal();
// Ends the process: exit with `end.code`, or, with a signal, exit's cleanup
// and then that signal's default action, unblocked, so that the parent's wait
// status names it. Signals that would leave a core leave none: this process
// only passes on the end of its child.
[[noreturn]] void EndProcess(HackEnd end);
// From a signal handler, at once: the signal's default action.
void EndBySignalNow(int signal);
// The first of `signals` that is blocked and pending; 0 for none.
int PendingOf(const int* signals, int count);
