// The system's own answers to host.h: the process's own command line, no
// launcher's show command (nothing here passes one), and a timer table that
// only memory limits. Also the last word on memory running out: a
// std::bad_alloc that no growth of the layer's answered for (a library's, the
// C++ runtime's own) ends the run as a page that cannot be had does, with a
// line and exit code 1, rather than an abort and a core.
#include "host.h"

#include "kernel/kernel_internal.h"
#include "pixel_memory.h"

#include <stdlib.h>

#include <exception>
#include <new>

namespace {

[[noreturn]] void OnTerminate() {
    if (std::exception_ptr pending = std::current_exception()) {
        try {
            std::rethrow_exception(pending);
        } catch (const std::bad_alloc&) {
            layer::OutOfMemory();
        } catch (...) {
        }
    }
    abort();
}

const std::terminate_handler g_runtimeHandler = std::set_terminate(OnTerminate);

}  // namespace

namespace host {

LPSTR CommandLine() { return kernel::ProcessCommandLine(); }

void StartupFields(DWORD* flags, WORD* showWindow) {
    *flags = 0;
    *showWindow = 0;
}

bool TimerAvailable() { return true; }

}  // namespace host
