// USER's state that a backend acts on (the cursor's display count), and
// that only the tests read.
#pragma once

namespace layer {

// Current ShowCursor display count (the cursor shows while it is 0 or more).
int CursorDisplayCount();
#ifdef REDCLOCK_TEST_PACKAGE
// Current WINNLSEnableIME state for the thread (TRUE at start). No backend
// acts on it; the tests read it.
bool ImeEnabled();
#endif

}  // namespace layer
