// The layer's one call observer (layer_internal.h). Constant-initialised to
// none, so a program never records; the test backend sets it before any test
// runs.
#include "layer_internal.h"

namespace layer {

CallObserver g_callObserver = nullptr;

}  // namespace layer
