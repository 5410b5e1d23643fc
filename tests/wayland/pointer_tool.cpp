// wl-test-pointer: a pointer device of the tests' own on the compositor's
// seat (zwlr_virtual_pointer_v1), driven by the words of its command line,
// each done in order and ended with a frame:
//   to X Y W H    move to (X, Y) of a W x H frame (the output's pixels)
//   by DX DY      move by an offset
//   press B | release B | click B    B: left, right or middle
//   wheel N       N wheel notches, down for N > 0, up for N < 0
//   wait MS       sleep between two of them
// It ends, status 0, once the compositor has taken every request (a round
// trip); 2 on bad words, 1 where there is no compositor or no such global.
//
// With no words it stays, the same device for the whole run, and reads the
// words from standard input a line at a time, answering each line with "ok"
// (or "bad") on standard output once the compositor has taken it; it ends at
// the end of its input. A compositor gives its clients a wl_pointer only
// while the seat has a pointer device, and one that comes and goes with each
// command would lose the events sent before a client has its new wl_pointer.
#include "virtual-pointer-v1-client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <vector>

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    Globals* globals = static_cast<Globals*>(data);
    if (strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

uint32_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// Linux's code for a button's name; 0 for none.
uint32_t ButtonCode(const char* name) {
    if (strcmp(name, "left") == 0) return BTN_LEFT;
    if (strcmp(name, "right") == 0) return BTN_RIGHT;
    if (strcmp(name, "middle") == 0) return BTN_MIDDLE;
    return 0;
}

bool Number(const char* text, long* value) {
    char* end = nullptr;
    *value = strtol(text, &end, 10);
    return *text && !*end;
}

int Usage() {
    fputs("usage: wl-test-pointer [to X Y W H | by DX DY | press B | release B | click B |"
          " wheel N | wait MS]...\n",
          stderr);
    return 2;
}

void Button(zwlr_virtual_pointer_v1* pointer, uint32_t code, uint32_t state) {
    zwlr_virtual_pointer_v1_button(pointer, NowMs(), code, state);
    zwlr_virtual_pointer_v1_frame(pointer);
}

// One wheel notch is 15 units of scroll along the vertical axis, as a mouse
// wheel's is under libinput.
void Wheel(zwlr_virtual_pointer_v1* pointer, long notches) {
    uint32_t time = NowMs();
    zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer, time, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_int(static_cast<int>(15 * notches)),
                                          static_cast<int32_t>(notches));
    zwlr_virtual_pointer_v1_frame(pointer);
}

enum class Kind { To, By, Press, Release, Click, Wheel, Wait };

struct Step {
    Kind kind;
    long v[4];
};

struct Word {
    const char* name;
    Kind kind;
    int numbers;  // the numbers after it; -1 for a button's name
};

// clang-format off
const Word kWords[] = {
    {"to", Kind::To, 4},        {"by", Kind::By, 2},          {"press", Kind::Press, -1},
    {"release", Kind::Release, -1}, {"click", Kind::Click, -1}, {"wheel", Kind::Wheel, 1},
    {"wait", Kind::Wait, 1},
};
// clang-format on

// The steps the words ask for; false on a word it does not know (nothing is
// done then).
bool Parse(int argc, char** argv, std::vector<Step>* steps) {
    for (int at = 0; at < argc;) {
        const Word* word = nullptr;
        for (const Word& known : kWords)
            if (strcmp(argv[at], known.name) == 0) word = &known;
        if (!word) return false;
        Step step = {word->kind, {0, 0, 0, 0}};
        int count = word->numbers < 0 ? 1 : word->numbers;
        if (at + count >= argc) return false;
        for (int i = 0; i < count; ++i) {
            const char* text = argv[at + 1 + i];
            if (word->numbers < 0) {
                step.v[0] = ButtonCode(text);
                if (!step.v[0]) return false;
            } else if (!Number(text, &step.v[i])) {
                return false;
            }
        }
        if ((step.kind == Kind::Wheel && step.v[0] == 0) ||
            (step.kind == Kind::Wait && step.v[0] < 0))
            return false;
        steps->push_back(step);
        at += 1 + count;
    }
    return true;
}

void Perform(wl_display* display, zwlr_virtual_pointer_v1* pointer, const Step& step) {
    uint32_t code = static_cast<uint32_t>(step.v[0]);
    switch (step.kind) {
        case Kind::To:
            zwlr_virtual_pointer_v1_motion_absolute(
                pointer, NowMs(), static_cast<uint32_t>(step.v[0]),
                static_cast<uint32_t>(step.v[1]), static_cast<uint32_t>(step.v[2]),
                static_cast<uint32_t>(step.v[3]));
            zwlr_virtual_pointer_v1_frame(pointer);
            break;
        case Kind::By:
            zwlr_virtual_pointer_v1_motion(pointer, NowMs(),
                                           wl_fixed_from_int(static_cast<int>(step.v[0])),
                                           wl_fixed_from_int(static_cast<int>(step.v[1])));
            zwlr_virtual_pointer_v1_frame(pointer);
            break;
        case Kind::Press: Button(pointer, code, WL_POINTER_BUTTON_STATE_PRESSED); break;
        case Kind::Release: Button(pointer, code, WL_POINTER_BUTTON_STATE_RELEASED); break;
        case Kind::Click:
            Button(pointer, code, WL_POINTER_BUTTON_STATE_PRESSED);
            Button(pointer, code, WL_POINTER_BUTTON_STATE_RELEASED);
            break;
        case Kind::Wheel: Wheel(pointer, step.v[0]); break;
        case Kind::Wait: {
            // What was asked so far reaches the compositor before the pause.
            wl_display_roundtrip(display);
            struct timespec pause = {step.v[0] / 1000, (step.v[0] % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
            break;
        }
    }
}

// Splits a line into its words, in place.
std::vector<char*> Words(char* line) {
    std::vector<char*> words;
    for (char* word = strtok(line, " \t\n"); word; word = strtok(nullptr, " \t\n"))
        words.push_back(word);
    return words;
}

// The words of standard input, a line at a time, each answered once the
// compositor has taken it. False when the connection went.
bool Serve(wl_display* display, zwlr_virtual_pointer_v1* pointer) {
    char line[1024];
    while (fgets(line, sizeof line, stdin)) {
        std::vector<char*> words = Words(line);
        std::vector<Step> steps;
        bool known = Parse(static_cast<int>(words.size()), words.data(), &steps);
        if (known)
            for (const Step& step : steps) Perform(display, pointer, step);
        if (wl_display_roundtrip(display) < 0) return false;
        fputs(known ? "ok\n" : "bad\n", stdout);
        fflush(stdout);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Step> steps;
    if (!Parse(argc - 1, argv + 1, &steps)) return Usage();
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fputs("wl-test-pointer: no Wayland display\n", stderr);
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager) {
        fputs("wl-test-pointer: the compositor has no zwlr_virtual_pointer_manager_v1\n", stderr);
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    bool connected = true;
    if (argc > 1)
        for (const Step& step : steps) Perform(display, pointer, step);
    else
        connected = Serve(display, pointer);
    // Every request taken before the device goes.
    if (connected && wl_display_roundtrip(display) < 0) connected = false;
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return connected ? 0 : 1;
}
