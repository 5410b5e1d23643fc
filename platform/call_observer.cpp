// The layer's one call observer (observer.h). Constant-initialised to
// none, so a program never records; the test backend sets it before any test
// runs.
#include "observer.h"

namespace layer {

CallObserver g_callObserver = nullptr;

}  // namespace layer
