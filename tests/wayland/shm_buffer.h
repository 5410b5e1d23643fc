// A client buffer in shared memory for the test clients: XRGB8888 pixels in
// a memfd that the compositor maps, and whether the compositor still reads
// it (a buffer is drawn into again only after its release).
#pragma once

#include <stdint.h>
#include <wayland-client.h>

struct ShmBuffer {
    wl_buffer* buffer;
    uint32_t* pixels;  // width * height, rows without padding
    int width, height;
    bool busy;  // attached and committed, not released yet
};

// Makes a buffer of the size, every pixel `colour` (0x00RRGGBB). False when
// the memory or the pool could not be had.
bool CreateShmBuffer(wl_shm* shm, int width, int height, uint32_t colour, ShmBuffer* out);
void DestroyShmBuffer(ShmBuffer* buffer);
