#pragma once
// The game-detection thread: polls the foreground, accepts a window that
// covers its monitor and is on neither exclusion list as a game, and runs
// its measurement session inline, so at most one session exists.

#include "core/app.h"
#include "game/game_candidate.h"
#include "game/game_services.h"
#include "settings/settings.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace dz {

// In "auto", after a pass that found no game, the longest wait for the
// foreground to change before the next pass looks anyway (a new monitor or
// refresh rate posts nothing).
inline constexpr std::chrono::milliseconds kDetectionRestGuard{5000};

// How long a pass sleeps, from a copy of the settings (none: the lock is
// poisoned): 1000 ms poisoned, 2000 ms off, 750 ms in "auto", else 1200 ms.
std::chrono::milliseconds detection_period(const std::optional<Settings>& s);

struct DetectionVerdict {
    enum class Kind { Nothing, Status, Start };
    Kind kind = Kind::Nothing;
    std::string status;                  // translated, for Status and Start
    std::optional<GameCandidate> game;   // for Start
};

// One pass after its sleep, given a fresh copy of the settings. The manual
// request is taken only once the game mode is on; the foreground is probed
// only when the pass looks.
DetectionVerdict detection_pass(const std::optional<Settings>& s, const std::function<bool()>& take_request,
                                const std::function<std::optional<GameCandidate>()>& probe);

// One whole pass: sleep (in "auto" after a pass that found no game, until
// the foreground changes), decide, and run the session when a game was
// found.
void game_detection_iteration(App& app, GameServices& services);

[[noreturn]] void run_game_detection(App& app, GameServices& services);

}  // namespace dz
