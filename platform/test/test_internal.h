// Shared between the test backend's files; never included by a test.
#pragma once

namespace testbackend {

// test_host.cpp: the process's own command line again, no start-up show
// command, timers available (part of Reset).
void ResetHost();

}  // namespace testbackend
