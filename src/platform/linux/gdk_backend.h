#pragma once
// GTK runs on its X11 backend in every session: placement, click-through,
// stacking, the pointer and the key grabs are X11 work, so a Wayland desktop
// serves our windows through Xwayland. GDK_BACKEND carries that choice to
// WebKit's web processes; the programs we start for the user get the user's
// own value back.

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace dz {

struct BackendChoice {
    bool overridden = false;                // GDK_BACKEND was set by us
    std::optional<std::string> user_value;  // what the user had before, if anything
};

// Before GTK opens a display: allows only the X11 backend and sets
// GDK_BACKEND=x11, keeping what the user had.
void use_x11_backend();

// What use_x11_backend did; nothing overridden before it runs.
const BackendChoice& backend_choice();

// `env` (NAME=value strings) as the user's own programs should see it.
std::vector<std::string> user_environment(const std::vector<std::string>& env, const BackendChoice& choice);

// Gives a launch context the user's GDK_BACKEND back.
void restore_user_backend(GAppLaunchContext* context, const BackendChoice& choice);

// A launch context for starting the user's programs: the display's own on the
// main thread when GTK has one (startup notification), a plain one otherwise;
// either way with the user's GDK_BACKEND. Never null; the caller unrefs it.
GAppLaunchContext* user_launch_context();

}  // namespace dz
