#pragma once
// Windows on demand (get or create by label, open, close on a worker), the
// hand-over of a value to a window that may not exist yet, and placement of
// the morvek and side windows.

#include "core/app.h"
#include "util/status.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// Returns whether the window exists afterwards, creating it from its table
// entry when missing. Serialised by one process-wide lock so that two workers
// opening the same label create it once. Call it from worker threads only:
// the shell answers it on the main thread.
bool get_or_create_window(App& app, std::string_view label);

// On a short-lived worker: get or create, centre, unminimise, show, focus.
// Returns at once; every error is dropped.
void open_window(App& app, std::string label);

// On a short-lived worker: destroys the window, dropping the error.
void close_window_thread(App& app, std::string label);

// Hands the tab to the settings page (stored when the window is missing,
// sent as `settings_tab` when it is open), then opens settings.
void open_settings_on_tab(App& app, std::string tab);

// "register" when `mode` is exactly that, else "login"; handed over like the
// settings tab, settings minimised, then the sign-in window opened.
void open_login_window(App& app, std::string_view mode);

// Destroys the sign-in window when it exists and opens settings in any case.
void close_login_window(App& app);

// Takes a pending value, leaving none; none when the lock is poisoned or the
// slot was never registered.
std::optional<std::string> take_settings_tab(App& app);
std::optional<std::string> take_login_mode(App& app);

// Puts main, by its outer size, at the top centre of its monitor's work
// area. No monitor: no move and no error; an unknown size fails.
Status place_main_window(App& app);

// Sizes side collapsed (112 × 38) or expanded (330 × 452), scaled to its
// monitor, and moves it to the top-right corner of the work area of main's
// monitor, 12 px (scaled) from the right edge.
Status place_side_window(App& app, bool expanded);

// Stores the wanted state of the side window and applies it on a worker:
// create, keep-above from always_on_top, place collapsed, show; or destroy.
void set_side_window_enabled(App& app, bool on);

// Lets input outside these rectangles (physical pixels relative to main)
// pass through main.
Status apply_input_rects(App& app, const std::vector<Rect>& physical);

// Whether the user can see the morvek pill now; never fails.
bool morvek_visible(App& app);

// always_on_top from the live settings; none when the settings lock is
// poisoned.
std::optional<bool> read_always_on_top(App& app);

// Collapsed and expanded sizes of the side window, and its right margin, in
// physical pixels at a scale factor.
struct SideGeometry {
    int width = 0, height = 0, margin = 0;
};
SideGeometry side_geometry(double scale, bool expanded);

}  // namespace dz
