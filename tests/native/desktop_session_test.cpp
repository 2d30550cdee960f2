#include "app/desktop_session.h"

#include <gtest/gtest.h>

namespace {

struct SessionCase {
    const char* wayland_display;
    const char* session_type;
    bool wayland;
};

TEST(DesktopSession, WaylandWhenEitherVariableSaysSo) {
    const SessionCase cases[] = {
        {nullptr, nullptr, false},
        {"", "", false},
        {nullptr, "x11", false},
        {"", "tty", false},
        {"wayland-0", nullptr, true},
        // A terminal opened before the compositor set its display.
        {nullptr, "wayland", true},
        // An X11 session with a nested compositor's display exported.
        {"wayland-1", "x11", true},
        {nullptr, "Wayland-ish", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dz::is_wayland_session(c.wayland_display, c.session_type), c.wayland)
            << (c.wayland_display ? c.wayland_display : "(unset)") << " / "
            << (c.session_type ? c.session_type : "(unset)");
    }
}

}  // namespace
