// wl-test-shot OUT.ppm: the first output of a weston compositor, copied
// through weston_screenshooter into a buffer of ours and written as a binary
// PPM. weston-screenshooter writes its PNG through a premultiplied image, so
// a pixel whose unused byte is 0 (an XRGB client's, the saver's) loses its
// colour there; here each pixel's colour is taken as it is and that byte left
// out. Status 0 once written, 1 when the compositor has no screenshooter (or
// gave no mode), 2 on bad arguments.
#include "shm_buffer.h"
#include "weston-screenshooter-client.h"

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

namespace {

struct Shot {
    wl_shm* shm = nullptr;
    wl_output* output = nullptr;
    weston_screenshooter* shooter = nullptr;
    int width = 0, height = 0;  // the output's current mode
    bool done = false;
};

void Geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
              const char*, int32_t) {}

void Mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    Shot* shot = static_cast<Shot*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        shot->width = width;
        shot->height = height;
    }
}

const wl_output_listener kOutputListener = {Geometry, Mode, nullptr, nullptr, nullptr, nullptr};

void Done(void* data, weston_screenshooter*) { static_cast<Shot*>(data)->done = true; }

const weston_screenshooter_listener kShooterListener = {Done};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    Shot* shot = static_cast<Shot*>(data);
    if (strcmp(interface, wl_shm_interface.name) == 0)
        shot->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (strcmp(interface, wl_output_interface.name) == 0 && !shot->output) {
        shot->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        wl_output_add_listener(shot->output, &kOutputListener, shot);
    } else if (strcmp(interface, weston_screenshooter_interface.name) == 0)
        shot->shooter = static_cast<weston_screenshooter*>(
            wl_registry_bind(registry, name, &weston_screenshooter_interface, 1));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

bool WritePpm(const char* path, const ShmBuffer& buffer) {
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    fprintf(file, "P6\n%d %d\n255\n", buffer.width, buffer.height);
    size_t count = static_cast<size_t>(buffer.width) * buffer.height;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i) {
        uint32_t pixel = buffer.pixels[i];
        unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                static_cast<unsigned char>(pixel >> 8),
                                static_cast<unsigned char>(pixel)};
        ok = fwrite(rgb, 1, 3, file) == 3;
    }
    return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: wl-test-shot OUT.ppm\n", stderr);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fputs("wl-test-shot: no Wayland display\n", stderr);
        return 1;
    }
    Shot shot;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &shot);
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);  // the output's mode
    if (!shot.shm || !shot.output || !shot.shooter || shot.width <= 0 || shot.height <= 0) {
        fputs("wl-test-shot: no weston_screenshooter, output or mode\n", stderr);
        return 1;
    }
    weston_screenshooter_add_listener(shot.shooter, &kShooterListener, &shot);
    ShmBuffer buffer;
    if (!CreateShmBuffer(shot.shm, shot.width, shot.height, 0, &buffer)) return 1;
    weston_screenshooter_shoot(shot.shooter, shot.output, buffer.buffer);
    while (!shot.done)
        if (wl_display_dispatch(display) < 0) {
            fputs("wl-test-shot: the connection went before the copy was done\n", stderr);
            return 1;
        }
    bool written = WritePpm(argv[1], buffer);
    DestroyShmBuffer(&buffer);
    wl_display_disconnect(display);
    return written ? 0 : 1;
}
