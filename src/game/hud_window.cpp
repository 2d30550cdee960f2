/*
 * Works out the HUD's rectangle from a monitor's edges and a display scale, and keeps the "hud"
 * window present, configured, placed and raised. ensure_hud_window configures only a window it has
 * just made. place_hud_window reads the window's own monitor scale, calls hud_placement, and
 * records the hide-from-capture request in an atomic flag that hud_capture_exclusion_requested
 * reads from any thread.
 */
#include "game/hud_window.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace dz {

namespace {

std::atomic<bool> g_capture_exclusion{false};

// NaN gives 0 and values beyond int32 clamp to its ends: a scale of 1e10 makes the width
// round(4.3e12), which becomes INT32_MAX.
int32_t saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Edge arithmetic is done in 64 bits and clamped here, so that subtracting a large width from a
// low edge cannot overflow.
int32_t clamp64(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

HudPlacement hud_placement(const EdgeRect& monitor, double scale, std::string_view position) {
    // The negated test also catches NaN, for which every comparison is false; infinity is caught
    // by isfinite.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    HudPlacement p;
    p.width = saturate(std::round(kHudWidth * scale));
    p.height = saturate(std::round(kHudHeight * scale));
    // Every other string, "left" and unknown ones included, places the window at the left edge.
    const bool right = position == "right" || position == "top-right" || position == "bottom-right";
    // Right edge 1920 with width 430 gives x 1490.
    p.x = right ? clamp64(int64_t{monitor.right} - p.width) : monitor.left;
    // Top 0, bottom 1080 and height 470 give y 0 + (1080 - 470 - 0) / 2 = 305; a window taller
    // than the monitor gets a negative offset and starts above the top.
    p.y = clamp64(int64_t{monitor.top} +
                  (int64_t{monitor.bottom} - p.height - int64_t{monitor.top}) / 2);
    return p;
}

bool ensure_hud_window(App& app) {
    ShellApi& shell = app.shell;
    // Read before get_or_create_window, so the settings below are applied only to a window that
    // was just made.
    const bool existed = shell.window_exists("hud");
    if (!shell.get_or_create_window("hud")) return false;
    if (!existed) {
        (void)shell.set_input_rects("hud", {});
        (void)shell.set_always_on_top("hud", true);
        (void)shell.set_overlay("hud");
    }
    return true;
}

void place_hud_window(App& app, const EdgeRect& monitor, std::string_view position, bool hide_from_capture) {
    ShellApi& shell = app.shell;
    // Without the window nothing happens, and the capture flag keeps its previous value.
    if (!shell.window_exists("hud")) return;
    auto m = shell.window_monitor("hud");
    HudPlacement p = hud_placement(monitor, m ? m->scale : 1.0, position);
    g_capture_exclusion.store(hide_from_capture);
    (void)shell.set_size("hud", p.width, p.height);
    (void)shell.set_position("hud", p.x, p.y);
    (void)shell.show_window("hud");
    (void)shell.raise_window("hud");
}

void raise_hud_topmost(App& app) {
    if (!app.shell.window_exists("hud")) return;
    (void)app.shell.raise_window("hud");
}

bool hud_capture_exclusion_requested() { return g_capture_exclusion.load(); }

}  // namespace dz
