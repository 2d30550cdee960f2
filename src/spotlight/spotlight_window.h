#pragma once
// The launcher window (label "spotlight"): where it opens, the flags that
// describe it, how it wins the focus from other programs, and its
// preparation, so that its page is loaded before the first show.
// Every operation may be called from any thread; window work is carried to
// the main thread by the shell. Every window operation and emit is
// fire-and-forget.

#include "core/app.h"
#include "platform/launcher_desktop.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace dz {

inline constexpr const char* kSpotlightLabel = "spotlight";

// Independent atomics, no lock: show writes `shown` last, hide clears it
// first, so the watchers stop at once.
struct SpotlightWindowState {
    std::atomic<bool> shown{false};
    std::atomic<bool> alert{false};      // opened by an expired timer: the focus rule leaves it open
    std::atomic<bool> had_focus{false};  // active at least once since the last show
    std::atomic<uint64_t> shown_at{0};   // unix ms of the last show
};

SpotlightWindowState& spotlight_window_state();
void reset_spotlight_window_for_test();

// A coordinate as a 32-bit integer: truncated toward zero, clamped, NaN as 0.
int32_t to_i32(double v);

// Top-left corner of a window of `outer` size on the work area: centred
// across, its top 72 logical pixels above 22 % of the height.
struct LauncherPlace {
    int32_t x = 0, y = 0;
    bool operator==(const LauncherPlace&) const = default;
};
LauncherPlace launcher_position(const WorkArea& work, const WindowSize& outer);

// Places the window on the cursor's monitor, sets the flags, shows it,
// tells the page and brings it to the front. Does not look at the setting.
void show_spotlight(App& app, bool alert);
// Clears the flags, hides the window (when it exists) and tells the page.
void hide_spotlight(App& app);
// Hides a launcher that is shown and active; otherwise shows it when the
// launcher is switched on (creating the window on a thread of its own).
void toggle_spotlight(App& app);
// Creates the window, hidden, so its page is loaded before the first show.
// Only while the launcher is switched on.
void prewarm_spotlight_window(App& app);
// On a short-lived thread: prepare (on) or destroy (off) the window.
void spawn_spotlight_window_task(App& app, bool on);

// The window exists, its native id is known and it is the active window.
bool is_spotlight_foreground(App& app);
// The class of the active window (never its title); empty when unknown.
std::string foreground_window_class(App& app);

}  // namespace dz
