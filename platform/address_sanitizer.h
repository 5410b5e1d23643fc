// REDCLOCK_ASAN: defined where the code is built with the address sanitizer
// (GCC says so with __SANITIZE_ADDRESS__, clang through __has_feature), for
// the code whose behaviour or measures depend on the sanitizer's heap.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REDCLOCK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(REDCLOCK_ASAN)
#define REDCLOCK_ASAN 1
#endif
