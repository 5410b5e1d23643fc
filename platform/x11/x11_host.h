// The X11 backend's hosted mode: the program runs inside a window that
// another client owns (a screen-saver host's window, or the root window), as
// the preview child of that window. Linux only; the hack's entry point is the
// one caller. Free of Xlib's headers, so that it sits beside win32.h.
#pragma once

#include <stdint.h>

struct _XDisplay;  // Xlib's Display

namespace x11 {

// The WM_CLASS of our top-level windows, the hack's own -window among them, so
// that a window manager or a host can tell them apart. The window is an XID.
void SetClassHint(_XDisplay* display, unsigned long window);

enum HostStart {
    kHostReady,      // the display is open and the host window known
    kHostNoDisplay,  // the backend has said so on stderr already
    kHostNoWindow,   // the id names no window on this display
    kHostInputOnly,  // the host is an InputOnly window: nothing can be drawn in it
    kHostTooLarge,   // the host holds more pixels than a bitmap may have
};

// Opens the display ($DISPLAY) and makes the host the window that the layer
// sees as a foreign parent: the root window when `root`, window `id`
// otherwise. From here on the host is reported as a window of its inside
// size with no border, at the origin of a screen of that size; the child
// selects no input, shows the host's cursor, and a change of the host's
// inside size asks for a restart (the run ends, RestartWanted answers true).
// SIGHUP and SIGUSR1 end the run as SIGTERM and SIGINT do.
HostStart StartHosted(bool root, uint32_t id);

// For a program that cannot start again: from here on a change of the
// host's size is not followed (the run goes on at its size), and `message`
// (one line with its newline, kept by the caller) goes to stderr at the
// first one.
void KeepSizeOnResize(const char* message);

// The host window's id (valid once it is found: kHostReady, kHostInputOnly,
// kHostTooLarge).
uint32_t HostedWindowId();

// The run ended for a new host size, and neither a signal nor the loss of the
// connection has come since: the caller should start the program again.
bool RestartWanted();

// Releases our windows' resources and closes the connection, so that the
// server destroys the old child before the program starts again.
void CloseForRestart();

}  // namespace x11
