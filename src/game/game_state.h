#pragma once
// The game mode's process-wide state: whether a session runs, a pending
// manual request, whether the HUD shows its detail panel, and the one
// human-readable status line.

#include "util/json.h"
#include "util/wake_signal.h"

#include <atomic>
#include <cstdint>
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

// Every stop of the game mode counts one. A detection pass or a session
// takes the count when it begins and hands it to the calls below, which do
// nothing once a stop has come since: what it found or measured before the
// stop never replaces the stop's status, takes a request or starts a
// session. Each call and the stop run under one lock.
uint64_t fps_stop_count();
// fps_stop: the request, the session flag and the HUD's panel cleared, the
// count raised and `text` set, in one step.
void stop_fps_mode(std::string text);
// set_fps_status_text unless stopped since `count`; false when stopped.
bool set_fps_status_text_since(uint64_t count, std::string text);
// Takes the manual request unless stopped since `count` (then it stays).
bool take_fps_request_since(uint64_t count);
// Sets the status and the session flag unless stopped since `count`;
// false, with nothing changed, when stopped.
bool begin_fps_session_since(uint64_t count, std::string text);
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
