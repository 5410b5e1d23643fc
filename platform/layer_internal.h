// Shared between the layer's groups (USER, GDI, KERNEL) and its backends;
// never included by the program.
#pragma once

#include "address_sanitizer.h"
#include "backend.h"
#include "win32.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace layer {

// ---- The call observer --------------------------------------------------------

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

// ---- Code page 932 ---------------------------------------------------------

// The bytes that begin a two-byte character in code page 932, the layer's
// ANSI code page: pairs of first and last, in the order GetCPInfo reports
// them. The command-line quoting, the text calls and GetCPInfo all read them
// from here.
constexpr unsigned char kLeadByteRanges932[] = {0x81, 0x9F, 0xE0, 0xFC};

inline bool IsLeadByte932(unsigned char b) {
    for (size_t i = 0; i + 1 < sizeof kLeadByteRanges932; i += 2)
        if (b >= kLeadByteRanges932[i] && b <= kLeadByteRanges932[i + 1]) return true;
    return false;
}

// ---- GDI services for USER ------------------------------------------------

// A device context that draws into a window's client area (GetDC, BeginPaint).
// `clip` is in client coordinates; null means the whole client area.
HDC CreateWindowDC(uint32_t window, int clientWidth, int clientHeight, const RECT* clip);
void ReleaseWindowDC(HDC dc);

// Every window's pixels are to be taken as unknown: the next copy of a
// bitmap to each sends it whole (a backend that starts its windows afresh).
void ForgetPresented();

// GDI objects alive now (DCs, bitmaps, pens, brushes, fonts; stock objects not
// counted), as the platform's per-process GDI object count. Only the tests
// read it, so only the test package has it.
#ifdef REDCLOCK_TEST_PACKAGE
int LiveGdiObjectCount();
#endif

// Renders code page 932 bytes with the layer's system font into a 32-bit
// pixel buffer (0x00RRGGBB), as TextOutA does: `color` text on an opaque box
// of `background`. Used by GDI's TextOutA and by the X11 message box.
// Returns the box's width; `height` gets its height. With null `pixels` it
// only measures.
int DrawText932(uint32_t* pixels, int stride, int bufWidth, int bufHeight, int x, int y,
                const char* bytes, int count, uint32_t color, uint32_t background, int* height);

// ---- Pixel memory (kernel/kernel_memory.cpp) ---------------------------------

// Zeroed memory for `bytes` of pixels (a bitmap's, a window's copy), large
// buffers in 2 MiB pages where the system gives them; null where there is
// none to be had. Given back with FreePixelMemory and the same size.
void* AllocatePixelMemory(size_t bytes);
// A buffer of at least kHugePageBytes starts on such a boundary, but under
// the address sanitizer, where every buffer stays on its heap (whose guard
// zones catch a write past a buffer's end; a mapping has none).
constexpr size_t kHugePageBytes = size_t{2} << 20;
#ifdef REDCLOCK_ASAN
constexpr bool kMapsLargePixelMemory = false;
#else
constexpr bool kMapsLargePixelMemory = true;
#endif
void FreePixelMemory(void* memory, size_t bytes);

// The memory of one tile of pixels (pixel_tiles.h): kTileBytes, on such a
// boundary, one page; its contents are whatever was there. Null where there
// is none to be had. A tile given back is kept for the next one taken, up
// to a reserve; past it the page goes back to the system.
constexpr size_t kTileBytes = 4096;
uint32_t* AllocateTile();
void FreeTile(uint32_t* tile);
// Tiles taken and not given back, over every store.
size_t TilesInUse();

// The same memory for a std::vector of pixels.
template <typename T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U>&) {}
    T* allocate(size_t n) {
        void* memory = n > SIZE_MAX / sizeof(T) ? nullptr : AllocatePixelMemory(n * sizeof(T));
        if (!memory) abort();  // as an allocation failure in the store's vectors would end it
        return static_cast<T*>(memory);
    }
    void deallocate(T* p, size_t n) { FreePixelMemory(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const PixelAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const PixelAllocator<U>&) const { return false; }
};

// ---- USER state for the backends -------------------------------------------

// Current ShowCursor display count (the cursor shows while it is 0 or more).
int CursorDisplayCount();
#ifdef REDCLOCK_TEST_PACKAGE
// Current WINNLSEnableIME state for the thread (TRUE at start). No backend
// acts on it; the tests read it.
bool ImeEnabled();
#endif

}  // namespace layer
