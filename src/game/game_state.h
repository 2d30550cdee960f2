#pragma once
// The game mode's process-wide state: whether a session runs, a pending
// manual request, whether the HUD shows its detail panel, and the one
// human-readable status line.

#include "util/json.h"
#include "util/wake_signal.h"

#include <atomic>
#include <string>
#include <string_view>

namespace dz {

struct GameModeFlags {
    std::atomic<bool> session_active{false};  // FPS_SESSION_ACTIVE
    std::atomic<bool> manual_request{false};  // FPS_MANUAL_REQUEST
    std::atomic<bool> hud_expanded{false};    // HUD_EXPANDED
    // Ends a detection resting on the foreground: posted by a request, a
    // stop and a change of the settings.
    WakeSignal detection_wake;
};

GameModeFlags& game_flags();

// Replaces FPS_STATUS_TEXT; the caller passes text it has translated. A
// poisoned lock drops the text.
void set_fps_status_text(std::string text);
// The translated template with every "{name}" replaced by `name`.
std::string status_with_name(std::string_view pt_template, std::string_view name);

struct FpsStatus {
    bool active = false;
    std::string status;
};

// The flag first, then the text under its lock (empty when poisoned).
FpsStatus fps_status_snapshot();
// {"active":…,"status":…} in that order.
Json fps_status_json(const FpsStatus& s);

// Test hooks: all flags clear, the status empty and its lock healthy;
// poisoning the status lock.
void reset_game_state_for_test();
void poison_fps_status_for_test();

}  // namespace dz
