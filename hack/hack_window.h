// -window: the hack's own top-level window, for a hack started by hand.
#pragma once

#include "hack_process.h"

// Opens the display ($DISPLAY), maps a 640 x 480 resizable window titled
// "Red Clock" that the window manager may close (WM_DELETE_WINDOW), and runs
// `self` hosted in it as a child process (`program` -window-id ID).
// Returns how to end: with 0 when the window manager closes the window, by
// an ending signal that arrives (passed on to the child, which ends first),
// as the child ended when it ends by itself (its exit code, or its signal),
// with 1 without a display or without `self`. On entry the ending signals
// end the process at once (the caller's handler); they are blocked just
// before the child starts, which inherits them blocked and unblocks them
// once it catches them.
HackEnd RunOwnWindow(const char* program, const OwnExecutable& self);
