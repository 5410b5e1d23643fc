// The call observer: how the test backend sees each call the program makes
// into the layer (call_observer.cpp holds the one pointer). Included by
// every group that records its calls; never by the program.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace layer {

// Sees each call the program makes into the layer: its name, its integer
// arguments (handles and pointers as their values) and, for calls that take
// text, the bytes. Only the test backend installs one; while none is
// installed, Record and RecordText return before any argument list or text
// is put together, and the callers that join two texts first ask Observed().
using CallObserver = void (*)(const char* name, const int64_t* args, int argCount,
                              const char* bytes, int byteCount);
extern CallObserver g_callObserver;  // call_observer.cpp; null in a program

inline bool Observed() { return g_callObserver != nullptr; }

template <typename... Args>
inline void RecordText(const char* name, const char* bytes, int byteCount, Args... args) {
    if (!g_callObserver) return;
    const int64_t values[sizeof...(Args) + 1] = {static_cast<int64_t>(args)..., 0};
    g_callObserver(name, values, static_cast<int>(sizeof...(Args)), bytes, byteCount);
}
template <typename... Args>
inline void Record(const char* name, Args... args) {
    RecordText(name, nullptr, 0, args...);
}
template <typename T>
inline int64_t H(T* handle) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(handle));
}

}  // namespace layer
