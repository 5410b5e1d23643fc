// The process start-up: the argument list is built before WinMain runs.
#pragma once

#include "args.h"

// Built once by RunSaverProcess and kept until the process ends.
extern ArgumentList g_arguments;

// Splits the process command line into g_arguments; false where memory for it
// cannot be had.
bool BuildArgumentList();

// Builds the argument list (exit code 1 where that fails), then runs WinMain
// with the module handle, the command line behind the program name and the
// launcher's show command, and returns its result as the exit code.
int RunSaverProcess();
