// The command line of the saver as a hack of X11 screen-saver hosts: the
// options they pass (one or two leading dashes each) and the window ids they
// name. Pure text logic: nothing here talks to a display.
#pragma once

#include <stdint.h>

enum HackTarget {
    kHackOwnWindow,  // -window, or no option without $XSCREENSAVER_WINDOW: a window of our own
    kHackRoot,       // -root without $XSCREENSAVER_WINDOW: the screen's root window
    kHackWindowId,   // -window-id ID; $XSCREENSAVER_WINDOW with -root or no option
};

enum HackParse {
    kHackRun,   // options read; `target`, `windowId` and `display` are set
    kHackHelp,  // -help: print the usage, exit 0
    kHackBad,   // the message says what is wrong; exit 1
};

struct HackOptions {
    HackTarget target;
    uint32_t windowId;    // kHackWindowId only
    const char* display;  // -display NAME; null: $DISPLAY
};

// Reads argv[1..argc-1]. `screensaverWindow` is $XSCREENSAVER_WINDOW (null
// when unset); it is read for -root and where no option names a target (a
// screen locker runs its saver modules with no argument at all, in that
// window), and -window-id and -window win over it. On kHackBad, `message` holds one line (no newline) of at most
// messageSize - 1 bytes.
HackParse ParseHackOptions(int argc, char* const* argv, const char* screensaverWindow,
                           HackOptions* out, char* message, int messageSize);

// A window id: 0x or 0X and hexadecimal digits of either case, or decimal
// digits; nothing before or after, and no more than 32 bits.
bool ParseWindowId(const char* text, uint32_t* id);

// The usage text for -help, lines ending in newlines, with `name` as the
// command: hosts start the hack by names of their own (redclock in
// xscreensaver's folder, saver_redclock in xsecurelock's), so the usage names
// it as it was started. Returned whole in its own buffer; a name too long for
// it is cut.
struct HackUsageText {
    char text[768];
    operator const char*() const { return text; }
};
HackUsageText HackUsage(const char* name);

// The usage under the name this process was started by: argv[0]'s last
// component, which the C library keeps for it.
HackUsageText HackUsage();
