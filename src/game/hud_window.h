#pragma once
// The window hud during a session: made when missing, placed at the left or
// right edge of the game's monitor, centred vertically, held above the game
// and never in the way of the pointer.

#include "core/app.h"
#include "platform/game_window_probe.h"

#include <string_view>

namespace dz {

inline constexpr double kHudWidth = 430;
inline constexpr double kHudHeight = 470;

struct HudPlacement {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const HudPlacement&) const = default;
};

// Where the window goes on `monitor` at `scale` (1.0 when not positive or
// not finite): at the right edge for "right", "top-right" and
// "bottom-right", else the left edge.
HudPlacement hud_placement(const EdgeRect& monitor, double scale, std::string_view position);

// The window exists afterwards; a new one is made click-through, kept above
// other windows and taken out of the window manager's stacking. False when
// it can be neither found nor made.
bool ensure_hud_window(App& app);

// Sizes, places, shows and raises the window; records whether it should be
// hidden from screen capture (X11 cannot hide a window from capture).
void place_hud_window(App& app, const EdgeRect& monitor, std::string_view position, bool hide_from_capture);

// Raises it without moving, sizing or focusing it.
void raise_hud_topmost(App& app);

// The last hide-from-capture request the placement recorded.
bool hud_capture_exclusion_requested();

}  // namespace dz
