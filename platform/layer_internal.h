// The layer's internal headers at once, for a file that needs several of
// them; shared between the layer's groups (USER, GDI, KERNEL) and its
// backends, never included by the program. A file that needs one part
// includes that part's header.
#pragma once

#include "backend.h"
#include "cp932.h"
#include "gdi_services.h"
#include "observer.h"
#include "pixel_memory.h"
#include "user_state.h"
#include "win32.h"
