// The KERNEL group's internals: the command-line quoting that the start-up
// relies on, and the hooks through which the test backend stands in for the
// process's real command line and start-up information.
#pragma once

#include "win32.h"

#include <string>

namespace kernel {

// One command line whose program-name token is argv[0] and whose arguments
// split back (by the program's splitting rule, code page 932 lead bytes
// swallowing the next byte) into argv[1..argc-1] exactly. The one thing that
// cannot survive: a lone lead byte at the end of an argument other than the
// last, which would swallow the separator; that byte is left out, and the
// argument stays in its place (empty where that byte was all of it).
std::string BuildCommandLine(int argc, const char* const* argv);

// Replaces the text GetCommandLineA returns; null goes back to the process's
// own command line (read from /proc/self/cmdline).
void SetCommandLineOverride(const char* commandLine);

// What GetStartupInfoA reports in dwFlags and wShowWindow (0 and 0 for a
// process started without a show command).
void SetStartupInfo(DWORD flags, WORD showWindow);

// The launcher's show command, where it gave one (STARTF_USESHOWWINDOW):
// ShowWindow applies it for SW_SHOWDEFAULT.
bool StartupShowCommand(WORD* showWindow);

// Back to process start: the real command line, no start-up show command.
void ResetAll();

}  // namespace kernel
