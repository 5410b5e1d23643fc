// Reads the hosts' options in order; the target is decided after the last one,
// so that -window-id wins wherever it stands.
#include "hack_options.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

// The command's name goes before the options of the first line.
const char kUsageOptions[] =
    " [-root | -window-id ID | -window] [-display NAME]\n"
    "  -root          draw in $XSCREENSAVER_WINDOW, or in the root window\n"
    "  -window-id ID  draw in window ID (0x hexadecimal or decimal)\n"
    "  -window        open a window of its own (the default where\n"
    "                 $XSCREENSAVER_WINDOW is unset; set, it is drawn in)\n"
    "  -display NAME  the X display to use instead of $DISPLAY\n"
    "  -help          print this text\n"
    "  -fps, -mono, -install and -visual V are accepted and ignored.\n";

// The option's name behind one or two dashes; null for anything else.
const char* OptionName(const char* arg) {
    if (arg[0] != '-') return nullptr;
    const char* name = arg[1] == '-' ? arg + 2 : arg + 1;
    return *name ? name : nullptr;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accumulates digits of `base` into 64 bits; false on any other byte, on no
// digit at all, or past 32 bits.
bool ReadDigits(const char* text, int base, uint32_t* id) {
    uint64_t value = 0;
    if (!*text) return false;
    for (const char* p = text; *p; ++p) {
        int digit = HexDigit(*p);
        if (digit < 0 || digit >= base) return false;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return false;
    }
    *id = static_cast<uint32_t>(value);
    return true;
}

void Say(char* message, int size, const char* format, const char* what) {
    snprintf(message, static_cast<size_t>(size), format, what);
}

}  // namespace

bool ParseWindowId(const char* text, uint32_t* id) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ReadDigits(text + 2, 16, id);
    return ReadDigits(text, 10, id);
}

HackUsageText HackUsage(const char* name) {
    HackUsageText usage;
    snprintf(usage.text, sizeof usage.text, "usage: %.200s%s", name, kUsageOptions);
    return usage;
}

// glibc sets program_invocation_short_name from argv[0] before main; a
// restart in place hands argv[0] on unchanged, so the name stays.
HackUsageText HackUsage() { return HackUsage(program_invocation_short_name); }

HackParse ParseHackOptions(int argc, char* const* argv, const char* screensaverWindow,
                           HackOptions* out, char* message, int messageSize) {
    out->target = kHackOwnWindow;
    out->windowId = 0;
    out->display = nullptr;
    bool root = false, window = false;
    const char* idText = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* name = OptionName(arg);
        bool takesValue = name && (strcmp(name, "window-id") == 0 || strcmp(name, "display") == 0 ||
                                   strcmp(name, "visual") == 0);
        if (takesValue && i + 1 >= argc) {
            Say(message, messageSize, "%s needs a value", arg);
            return kHackBad;
        }
        if (!name) {
            Say(message, messageSize, "unknown option \"%s\"", arg);
            return kHackBad;
        } else if (strcmp(name, "help") == 0) {
            return kHackHelp;
        } else if (strcmp(name, "root") == 0) {
            root = true;
            window = false;
        } else if (strcmp(name, "window") == 0) {
            root = false;
            window = true;
        } else if (strcmp(name, "window-id") == 0) {
            idText = argv[++i];
        } else if (strcmp(name, "display") == 0) {
            out->display = argv[++i];
        } else if (strcmp(name, "visual") == 0) {
            ++i;  // the host's choice of visual; the window's own is used
        } else if (strcmp(name, "fps") != 0 && strcmp(name, "mono") != 0 &&
                   strcmp(name, "install") != 0) {
            Say(message, messageSize, "unknown option \"%s\"", arg);
            return kHackBad;
        }
    }
    if (idText) {
        if (!ParseWindowId(idText, &out->windowId)) {
            Say(message, messageSize, "malformed window id \"%s\" (0x hexadecimal or decimal)",
                idText);
            return kHackBad;
        }
        out->target = kHackWindowId;
    } else if (!window && screensaverWindow) {
        if (!ParseWindowId(screensaverWindow, &out->windowId)) {
            Say(message, messageSize,
                "malformed window id \"%s\" in XSCREENSAVER_WINDOW (0x hexadecimal or decimal)",
                screensaverWindow);
            return kHackBad;
        }
        out->target = kHackWindowId;
    } else if (root) {
        out->target = kHackRoot;
    }
    return kHackRun;
}
