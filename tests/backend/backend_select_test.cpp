// The rule that picks the display of a run: the variable that forces one,
// the preview's foreign window, $WAYLAND_DISPLAY and whether a compositor
// answers there, and that the compositor is asked only where the rule needs
// to know.
#include "backend_select.h"

#include <gtest/gtest.h>

namespace {

using backend::DisplayKind;

int g_asked = 0;
bool Answers() {
    ++g_asked;
    return true;
}
bool Silent() {
    ++g_asked;
    return false;
}

struct Case {
    const char* forced;   // $REDCLOCK_BACKEND, null: unset
    bool foreign;         // the first call names a foreign window
    const char* wayland;  // $WAYLAND_DISPLAY, null: unset
    bool (*answers)();    // what a compositor there says
    DisplayKind expected;
    bool asks;  // whether the compositor is asked
};

// clang-format off
const Case kCases[] = {
    // Forced X11: no compositor is asked, whatever the session.
    {"x11", false, "wayland-0", Answers, DisplayKind::kX11, false},
    // Forced Wayland: used even with a foreign window or no socket named
    // (the backend then says it cannot connect).
    {"wayland", true, nullptr, Silent, DisplayKind::kWayland, false},
    // A preview's parent is an X window: X11 on a Wayland session too.
    {nullptr, true, "wayland-0", Answers, DisplayKind::kX11, false},
    // No Wayland session: X11 without a look for a compositor.
    {nullptr, false, nullptr, Answers, DisplayKind::kX11, false},
    // An empty name is no name.
    {nullptr, false, "", Answers, DisplayKind::kX11, false},
    // A Wayland session whose compositor answers: Wayland.
    {nullptr, false, "wayland-0", Answers, DisplayKind::kWayland, true},
    // The name is left from a session that is gone: X11.
    {nullptr, false, "wayland-0", Silent, DisplayKind::kX11, true},
    // A value that is neither name forces nothing.
    {"gtk", false, "wayland-0", Answers, DisplayKind::kWayland, true},
    {"X11", false, "wayland-0", Silent, DisplayKind::kX11, true},
};
// clang-format on

TEST(BackendSelect, ChoosesByTheRule) {
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const Case& c = kCases[i];
        g_asked = 0;
        DisplayKind chosen = backend::ChooseDisplay(c.forced, c.foreign, c.wayland, c.answers);
        EXPECT_EQ(c.expected, chosen) << "case " << i;
        EXPECT_EQ(c.asks ? 1 : 0, g_asked) << "case " << i;
    }
}

}  // namespace
