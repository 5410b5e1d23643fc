// The own window stays with this process for the whole run: X destroys a
// client's windows when it disconnects, and the child that draws in it starts
// itself again in place on every resize. So this process only holds the
// window, answers the window manager and the signals, and waits for the child,
// whose end it takes for its own: the child's exit code, or its signal.
#include "hack_window.h"

// Xlib before anything else that might define its names differently.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "x11/x11_host.h"

namespace {

const int kWidth = 640;
const int kHeight = 480;
const char kTitle[] = "Red Clock";

pid_t g_child = 0;

// The server went away: the child loses it too and ends; nothing is left to
// hold, and a lost display is no failure of the program.
int OnIOError(Display*) {
    if (g_child > 0) waitpid(g_child, nullptr, 0);
    _exit(0);
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

void SetTitle(Display* display, Window window) {
    XStoreName(display, window, kTitle);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, netName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kTitle), sizeof kTitle - 1);
    x11::SetClassHint(display, window);
}

Window CreateOwnWindow(Display* display, Atom deleteWindow) {
    int screen = DefaultScreen(display);
    // Black behind the child: what shows for the moment of a restart.
    Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0,
                            BlackPixel(display, screen), BlackPixel(display, screen));
    SetTitle(display, window);
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = PSize | PMinSize;
        hints->width = kWidth;
        hints->height = kHeight;
        hints->min_width = hints->min_height = 1;
        XSetWMNormalHints(display, window, hints);
        XFree(hints);
    }
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

void EndSignals(sigset_t* set) {
    sigemptyset(set);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGHUP);
    sigaddset(set, SIGUSR1);
}

// The child runs this program hosted in `window`, under this process's
// name, with the ending signals blocked as they are here (and SIGCHLD, this
// process's own, not).
pid_t StartChild(const char* name, const OwnExecutable& program, Window window) {
    char id[32];
    snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window));
    pid_t pid = fork();
    if (pid == 0) {
        sigset_t set;
        EndSignals(&set);
        sigprocmask(SIG_SETMASK, &set, nullptr);
        HandOnName();
        char windowId[] = "-window-id";
        char* argv[] = {const_cast<char*>(name), windowId, id, nullptr};
        ExecOwnExecutable(program, argv);
        fprintf(stderr, "%s: cannot start the drawing process: %s\n", name, strerror(errno));
        _exit(127);
    }
    return pid;
}

HackEnd EndOfChild(int status) {
    if (WIFSIGNALED(status)) return HackEnd{0, WTERMSIG(status)};
    return HackEnd{WIFEXITED(status) ? WEXITSTATUS(status) : 1, 0};
}

// The child ends by `signal` as this process does; its status is the one
// this process already knows.
void EndChild(int signal) {
    if (g_child <= 0) return;  // kill(0, ...) would signal our whole process group
    kill(g_child, signal);
    while (waitpid(g_child, nullptr, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;
}

bool DeleteRequested(Display* display, Atom protocols, Atom deleteWindow) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
            return true;
    }
    return false;
}

// Waits for the window manager's close (an end with 0), an ending signal
// (the end by it), or the child's end.
HackEnd Watch(Display* display, int signals, Atom protocols, Atom deleteWindow) {
    for (;;) {
        if (DeleteRequested(display, protocols, deleteWindow)) {
            EndChild(SIGTERM);
            return HackEnd{0, 0};
        }
        struct pollfd fds[2] = {{signals, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            EndChild(SIGTERM);
            return HackEnd{0, 0};
        }
        if (fds[0].revents & POLLIN) {
            struct signalfd_siginfo info;
            if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
            int number = static_cast<int>(info.ssi_signo);
            if (number != SIGCHLD) {
                EndChild(number);
                return HackEnd{0, number};
            }
            int status = 0;
            if (waitpid(g_child, &status, WNOHANG) == g_child) return EndOfChild(status);
        }
        // Reads what arrived; a closed connection ends in OnIOError.
        if (fds[1].revents) XEventsQueued(display, QueuedAfterReading);
    }
}

}  // namespace

HackEnd RunOwnWindow(const char* program, const OwnExecutable& self) {
    // Without it the window would show and go at once.
    if (self.fd < 0) {
        fprintf(stderr, "%s: cannot find its own executable to draw in its window\n", program);
        return HackEnd{1, 0};
    }
    // Until the child runs, an ending signal ends this process at once (the
    // caller's handler), so a stalled display cannot hold the start.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = XDisplayName(nullptr);
        fprintf(stderr, "%s: cannot open display \"%s\"\n", program, name ? name : "");
        return HackEnd{1, 0};
    }
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    XSetErrorHandler(IgnoreXError);
    XSetIOErrorHandler(OnIOError);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window window = CreateOwnWindow(display, deleteWindow);
    // Blocked before the fork, so that neither the child's end nor a signal
    // between fork and Watch is lost: the descriptor reads what is pending.
    sigset_t set;
    EndSignals(&set);
    sigaddset(&set, SIGCHLD);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int signals = signalfd(-1, &set, SFD_CLOEXEC);
    if (signals < 0) {
        fprintf(stderr, "%s: cannot watch signals: %s\n", program, strerror(errno));
        return HackEnd{1, 0};
    }
    g_child = StartChild(program, self, window);
    if (g_child < 0) {
        fprintf(stderr, "%s: cannot start the drawing process: %s\n", program, strerror(errno));
        return HackEnd{1, 0};
    }
    HackEnd end = Watch(display, signals, protocols, deleteWindow);
    XCloseDisplay(display);
    return end;
}
