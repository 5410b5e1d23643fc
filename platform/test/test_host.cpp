// The test backend's answers to host.h, in place of the system's: the command
// line and start-up fields a test gives (testbackend::SetCommandLine,
// SetStartupInfo), and a timer table that can be made to refuse
// (testbackend::FailSetTimer). Until a test gives a command line, the
// process's own is handed out.
#include "host.h"

#include "kernel/kernel_internal.h"
#include "test/test_backend.h"
#include "test/test_internal.h"

#include <string>

namespace {

std::string g_commandLine;
bool g_commandLineGiven = false;
DWORD g_startFlags = 0;
WORD g_startShow = 0;
bool g_failSetTimer = false;

}  // namespace

namespace host {

LPSTR CommandLine() {
    return g_commandLineGiven ? &g_commandLine[0] : kernel::ProcessCommandLine();
}

void StartupFields(DWORD* flags, WORD* showWindow) {
    *flags = g_startFlags;
    *showWindow = g_startShow;
}

bool TimerAvailable() { return !g_failSetTimer; }

}  // namespace host

namespace testbackend {

void SetCommandLine(const char* commandLine) {
    g_commandLineGiven = commandLine != nullptr;
    g_commandLine = commandLine ? commandLine : "";
}

void SetStartupInfo(DWORD flags, WORD showWindow) {
    g_startFlags = flags;
    g_startShow = showWindow;
}

void FailSetTimer(bool fail) { g_failSetTimer = fail; }

void ResetHost() {
    SetCommandLine(nullptr);
    SetStartupInfo(0, 0);
    FailSetTimer(false);
}

}  // namespace testbackend
