// The KERNEL group's internals: the command-line quoting that the start-up
// relies on, the process's own command line, and the launcher's show command.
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

// The process's own command line, built once from its arguments (read from
// /proc/self/cmdline) with BuildCommandLine.
LPSTR ProcessCommandLine();

// The launcher's show command, where it gave one (STARTF_USESHOWWINDOW in
// the start-up fields): ShowWindow applies it for SW_SHOWDEFAULT.
bool StartupShowCommand(WORD* showWindow);

}  // namespace kernel
