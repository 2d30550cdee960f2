#pragma once
// The kind of desktop session the program starts in. Every window runs on
// GTK's X11 backend: placement, click-through, stacking, the pointer and the
// key grabs are X11 work, so a Wayland session is served through Xwayland,
// which sees only X11 programs.

#include <string>

namespace dz {

// True when the session is Wayland: a Wayland display is set, or the login
// manager says so. Either may be missing on its own (a terminal started
// before the compositor, a nested session).
bool is_wayland_session(const char* wayland_display, const char* session_type);

// Reads WAYLAND_DISPLAY and XDG_SESSION_TYPE.
bool wayland_session_from_environment();

// The one-time notice for a Wayland session: what runs and what does not.
std::string wayland_session_notice();

// Added to the "cannot open the display" failure in a Wayland session that
// has no Xwayland display.
std::string wayland_display_hint();

}  // namespace dz
