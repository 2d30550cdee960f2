/*
 * Decides from two environment values whether the session is Wayland, and holds the texts shown
 * for one: the notice of what Xwayland limits and the hint added when no X11 display can be
 * opened.
 */
#include "app/desktop_session.h"

#include <cstdlib>
#include <cstring>

namespace dz {

bool is_wayland_session(const char* wayland_display, const char* session_type) {
    // An empty WAYLAND_DISPLAY counts as unset; XDG_SESSION_TYPE must be exactly "wayland".
    if (wayland_display && *wayland_display) return true;
    return session_type && std::strcmp(session_type, "wayland") == 0;
}

bool wayland_session_from_environment() {
    return is_wayland_session(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
}

std::string wayland_session_notice() {
    return "DevoduZor: Wayland session: the windows run through Xwayland, which sees only X11 programs. "
           "Native Wayland programs are missed by the foreground, game and typing watchers "
           "and give no FPS reading; the shortcuts work only while an X11 window has the focus; the pointer "
           "is followed only over X11 windows. An X11 session gives all of these.";
}

std::string wayland_display_hint() {
    return "a Wayland session needs Xwayland, and DISPLAY is not set";
}

}  // namespace dz
