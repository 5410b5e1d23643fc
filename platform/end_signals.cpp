// The ending signals' handler and self-pipe (see end_signals.h).
#include "end_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// How long the orderly end may take once an ending signal came. Xlib waits
// for the reply of a round trip whatever a signal handler does (it polls
// again after EINTR), and a compositor may stop reading, so a stopped or
// hung display would keep the run from ever ending; past this the process
// ends at once with the same exit code, and the display drops the grabs and
// the cursor with the connection.
const long kOrderlyEndMs = 500;

// Written by the handler: plain flags and descriptors only.
struct State {
    bool installed = false;
    int pipe[2] = {-1, -1};
    volatile sig_atomic_t signalled = 0;
    timer_t endTimer = {};
    bool endTimerMade = false;
    volatile sig_atomic_t endTimerArmed = 0;
    volatile sig_atomic_t first = 0;
    bool overdueBySignal = false;
};
State g_state;

// The default action comes only once the signal is unblocked: the deadline
// may pass while the program has the ending signals blocked.
void OnOrderlyEndOverdue(int) {
    int number = g_state.first;
    if (g_state.overdueBySignal && number != 0) endsig::RaiseWithDefaultAction(number);
    _exit(0);
}

// Only async-signal-safe calls here: the flag, one byte into the pipe, which
// wakes the backend's poll, and the deadline of the orderly end (set by the
// first signal only, so that more signals never push it back).
void OnSignal(int number) {
    int saved = errno;
    if (!g_state.first) g_state.first = number;
    g_state.signalled = 1;
    if (g_state.pipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(g_state.pipe[1], &byte, 1);
        (void)ignored;
    }
    if (g_state.endTimerMade && !g_state.endTimerArmed) {
        g_state.endTimerArmed = 1;
        struct itimerspec deadline;
        memset(&deadline, 0, sizeof deadline);
        deadline.it_value.tv_sec = kOrderlyEndMs / 1000;
        deadline.it_value.tv_nsec = (kOrderlyEndMs % 1000) * 1000000L;
        timer_settime(g_state.endTimer, 0, &deadline, nullptr);
    }
    errno = saved;
}

}  // namespace

namespace endsig {

void Install() {
    if (g_state.installed) return;
    g_state.installed = true;
    int* fds = g_state.pipe;
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnOrderlyEndOverdue;
    sigaction(SIGALRM, &action, nullptr);
    struct sigevent expiry;
    memset(&expiry, 0, sizeof expiry);
    expiry.sigev_notify = SIGEV_SIGNAL;
    expiry.sigev_signo = SIGALRM;
    g_state.endTimerMade = timer_create(CLOCK_MONOTONIC, &expiry, &g_state.endTimer) == 0;
    for (int number : kEndingSignals) Catch(number);
    signal(SIGPIPE, SIG_IGN);
}

// No SA_RESTART: a wait of our own comes back at once with EINTR.
void Catch(int signal) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

int Fd() { return g_state.pipe[0]; }

bool Pending() { return g_state.signalled != 0; }

// The handler sets the flag before it writes the pipe, so a clear flag means
// no signal: the pipe is read only when there is one, not on every wait.
bool Take() {
    if (!g_state.signalled) return false;
    g_state.signalled = 0;
    DrainPipe();
    return true;
}

// A byte that the handler wrote after Take drained the pipe (the flag
// already taken) would keep the pipe readable and every poll awake.
void DrainPipe() {
    char buffer[64];
    while (g_state.pipe[0] >= 0 && read(g_state.pipe[0], buffer, sizeof buffer) > 0) {
    }
}

int First() { return g_state.first; }

void EndOverdueBySignal() { g_state.overdueBySignal = true; }

void RaiseWithDefaultAction(int number) {
    signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(number);
}

}  // namespace endsig
