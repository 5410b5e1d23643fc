// -window: the hack's own top-level window, for a hack started by hand.
#pragma once

// Opens the display ($DISPLAY), maps a 640 x 480 resizable window titled
// "redclock" that the window manager may close (WM_DELETE_WINDOW), and runs
// this program hosted in it as a child process (`program` -window-id ID).
// Returns the exit code: 0 when the window manager closes the window or an
// ending signal arrives (the child is ended first), the child's own code when
// it ends by itself, 1 without a display. On entry the ending signals end the
// process at once (the caller's handler); they are blocked just before the
// child starts, which inherits them blocked and unblocks them once it catches them.
int RunOwnWindow(const char* program);
