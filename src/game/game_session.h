#pragma once
// One measurement session for one game, run on the detection thread: capture
// and sensors in, the HUD payload out every 500 ms, a report at the end.

#include "core/app.h"
#include "game/game_candidate.h"
#include "game/game_services.h"
#include "game/hud_payload.h"

#include <chrono>
#include <optional>

namespace dz {

inline constexpr std::chrono::milliseconds kSessionPass{500};
inline constexpr std::chrono::milliseconds kHudSettle{300};
inline constexpr std::chrono::milliseconds kHeldFor{2000};
inline constexpr std::chrono::milliseconds kDetectGrace{8000};

// The frame-rate target: the setting when not 0, else the refresh rate
// when at least 61, else 60.
uint32_t hud_target(uint32_t fps_target, uint32_t refresh_hz);

// The larger temperature; a NaN on either side gives the other side.
float max_temperature(std::optional<float> held, float sample);

// Blocks until the session is over. Expects FPS_SESSION_ACTIVE set, by a
// start under the stop count `stops`: a stop after it ends the session
// at its next step, and none of the session's statuses replaces the stop's.
void run_fps_session(App& app, const GameCandidate& game, GameServices& services, uint64_t stops);

}  // namespace dz
