// The system's own answers to host.h: the process's own command line, no
// launcher's show command (nothing here passes one), and a timer table that
// only memory limits.
#include "host.h"

#include "kernel/kernel_internal.h"

namespace host {

LPSTR CommandLine() { return kernel::ProcessCommandLine(); }

void StartupFields(DWORD* flags, WORD* showWindow) {
    *flags = 0;
    *showWindow = 0;
}

bool TimerAvailable() { return true; }

}  // namespace host
