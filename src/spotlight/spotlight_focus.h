#pragma once
// The launcher's focus watcher: closes a shown launcher when another window
// took the focus on two checks in a row, or when it never got the focus
// within 3 s of being shown. A timer alert stays until dismissed. While the
// launcher is hidden it sleeps until a show wakes it.

#include "core/app.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace dz {

// The longest sleep while the launcher is hidden; a show wakes the watcher
// at once.
inline constexpr std::chrono::milliseconds kFocusIdlePoll{30000};
inline constexpr std::chrono::milliseconds kFocusCheckGap{120};
inline constexpr uint64_t kNeverFocusedLimitMs = 3000;

// One check of a shown launcher.
struct FocusReading {
    bool foreground = false;
    bool alert = false;
    bool had_focus = false;
    uint64_t now = 0;
    uint64_t shown_at = 0;
};

enum class FocusVerdict {
    Focused,      // set had_focus
    Stay,         // nothing to do
    CloseLost,    // another window has had the focus for two checks
    CloseNever,   // never focused within the limit
};

// `lost` is the watcher's memory of a first check without the focus.
FocusVerdict spotlight_focus_step(bool& lost, const FocusReading& r);

// Wakes a watcher waiting between checks (the toolkit saw the launcher
// lose the focus, so the next check comes at once) or resting while the
// launcher was hidden (it has just been shown).
void wake_spotlight_focus_watcher();

// What the toolkit says of the launcher window's focus: gaining it counts
// as having had it (also when it is lost again before the next check);
// losing it wakes the watcher.
void note_spotlight_focus(bool in);

// The thread body. `wait` sleeps (or waits for a wake); the program's runs
// until the process ends, tests stop it with `keep_running`.
void watch_spotlight_focus(App& app, const std::function<void(std::chrono::milliseconds)>& wait = nullptr,
                           const std::function<uint64_t()>& now = nullptr,
                           const std::function<bool()>& keep_running = nullptr);

}  // namespace dz
