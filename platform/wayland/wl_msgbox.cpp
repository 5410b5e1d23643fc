// The Wayland backend's modal box of MessageBoxA: its text on stderr in
// UTF-8, and a small xdg toplevel of the box's size with the caption as its
// title, drawn as on X11 (box_picture.h) through this backend's own frames.
// Enter, Escape, Space, a click on OK or the compositor's close end it; it
// answers IDOK. While it is up the other windows take no input, as the
// platform disables the owner.
#include "wayland/wl_internal.h"

#include "box_picture.h"
#include "kernel/pixel_tiles.h"

#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <iconv.h>
#include <stdio.h>
#include <string.h>

namespace {

// The box waits for its first configure this long before it is given up.
const int kConfigureWaitMs = 3000;

bool BoxConfigured(void* context) { return static_cast<wl::NativeWindow*>(context)->configured; }

struct Modal {
    wl::NativeWindow* window;
    wl::BoxInput* input;
};

bool BoxDone(void* context) {
    const Modal* modal = static_cast<const Modal*>(context);
    return modal->input->closeRequested || modal->window->closed;
}

void ShowBox(const char* text, const char* title, unsigned type) {
    boxpic::Box box;
    if (!boxpic::DrawBox(text, (type & 0xF0) == MB_ICONWARNING, &box)) return;
    uint32_t id =
        backend::wlb::CreateNativeWindow(backend::kDialog, 0, 0, 0, box.width, box.height);
    wl::NativeWindow* window = wl::FindWindow(id);
    if (window) {
        xdg_toplevel_set_title(window->toplevel, title);
        // Neither larger nor smaller: the picture has one size.
        xdg_toplevel_set_min_size(window->toplevel, box.width, box.height);
        xdg_toplevel_set_max_size(window->toplevel, box.width, box.height);
        wl_surface_commit(window->surface);
        wl::BoxInput input;
        input.surface = window->surface;
        input.button = box.button;
        wl::SetBoxInput(&input);
        backend::wlb::ShowNativeWindow(id, true);
        if (wl::DispatchUntil(BoxConfigured, window, kConfigureWaitMs)) {
            pixels::TileStore view;
            view.InitFlat(box.pixels, box.width, box.height, box.width);
            backend::wlb::PresentPixels(id, 0, 0, box.width, box.height, view, 0, 0, nullptr);
            Modal modal = {window, &input};
            // No limit but the connection and the signals: the box waits for
            // the person.
            while (wl::Conn() && !endsig::Pending() && !BoxDone(&modal))
                wl::DispatchUntil(BoxDone, &modal, 60000);
        }
        wl::SetBoxInput(nullptr);
        backend::wlb::DestroyNativeWindow(id);
    }
    boxpic::FreeBox(&box);
}

}  // namespace

namespace wl {

void Cp932ToUtf8(const char* bytes, char* out, int outSize) {
    Text& text = g_backend.text;
    if (!text.converterTried) {
        text.converterTried = true;
        iconv_t opened = iconv_open("UTF-8", "CP932");
        text.converter = opened == reinterpret_cast<iconv_t>(-1) ? nullptr : opened;
    }
    iconv_t converter = static_cast<iconv_t>(text.converter);
    size_t inLeft = strlen(bytes);
    size_t outLeft = static_cast<size_t>(outSize) - 1;
    char* in = const_cast<char*>(bytes);
    char* target = out;
    while (inLeft > 0 && outLeft > 0) {
        if (converter &&
            iconv(converter, &in, &inLeft, &target, &outLeft) != static_cast<size_t>(-1))
            break;
        // A byte that isn't code page 932 (or no converter): '?' for it.
        if (outLeft == 0 || inLeft == 0) break;
        *target++ = '?';
        --outLeft;
        ++in;
        --inLeft;
    }
    *target = '\0';
}

}  // namespace wl

namespace backend::wlb {

int MessageBox(uint32_t, const char* text, const char* caption, unsigned type) {
    if (!text) text = "";
    if (!caption) caption = "";
    char textUtf8[2048];
    char captionUtf8[512];
    wl::Cp932ToUtf8(text, textUtf8, sizeof textUtf8);
    wl::Cp932ToUtf8(caption, captionUtf8, sizeof captionUtf8);
    fprintf(stderr, "%s: %s\n", captionUtf8, textUtf8);
    if (Open() && wl::Conn() && wl::g_backend.connection.wmBase) ShowBox(text, captionUtf8, type);
    return IDOK;
}

}  // namespace backend::wlb
