// What the layer takes from the system it runs on, beyond the display: how
// the process was started, and whether the system can take one more timer.
// Each package links one definition: host.cpp, the system's own, in the
// programs and tools; test/test_host.cpp, what the test sets, in the tests.
// The layer's calls are the same code in both.
#pragma once

#include "win32.h"

namespace host {

// The text GetCommandLineA hands out, the same buffer on every call.
LPSTR CommandLine();

// What GetStartupInfoA reports in dwFlags and wShowWindow.
void StartupFields(DWORD* flags, WORD* showWindow);

// Whether SetTimer can set one more timer. The platform's fails when the
// system's timer table is full.
bool TimerAvailable();

}  // namespace host
