/*
 * Holds the game mode's process-wide state in function-local statics: the flags, the status line
 * behind a poisonable lock, and a stop counter behind its own mutex. Each *_since call compares
 * the caller's saved count with the current one under that mutex, so a stop never interleaves with
 * a guarded write, request take or session start.
 */
#include "game/game_state.h"

#include "core/language.h"
#include "util/guarded.h"

#include <memory>
#include <mutex>

namespace dz {

namespace {

// Behind a unique_ptr so the test reset can swap in a fresh, unpoisoned lock.
std::unique_ptr<Guarded<std::string>>& status_slot() {
    static auto slot = std::make_unique<Guarded<std::string>>();
    return slot;
}

// Held around every step that must not straddle a stop; taken before the
// status lock.
std::mutex& stop_lock() {
    static std::mutex m;
    return m;
}
uint64_t g_stops = 0;  // under stop_lock()

}  // namespace

GameModeFlags& game_flags() {
    static GameModeFlags flags;
    return flags;
}

void set_fps_status_text(std::string text) {
    try {
        status_slot()->with([&](std::string& s) { s = std::move(text); });
    } catch (const PoisonedLock&) {
    }
}

uint64_t fps_stop_count() {
    std::lock_guard<std::mutex> lk(stop_lock());
    return g_stops;
}

void stop_fps_mode(std::string text) {
    std::lock_guard<std::mutex> lk(stop_lock());
    // Count, flags and text all change under stop_lock, so a guarded caller sees either none of
    // the stop or all of it.
    ++g_stops;
    GameModeFlags& f = game_flags();
    f.manual_request.exchange(false);
    f.session_active.exchange(false);
    f.hud_expanded.exchange(false);
    set_fps_status_text(std::move(text));
}

bool set_fps_status_text_since(uint64_t count, std::string text) {
    std::lock_guard<std::mutex> lk(stop_lock());
    if (g_stops != count) return false;
    set_fps_status_text(std::move(text));
    return true;
}

bool take_fps_request_since(uint64_t count) {
    std::lock_guard<std::mutex> lk(stop_lock());
    // After a stop the exchange short-circuits and never runs, leaving the request flag as it is.
    return g_stops == count && game_flags().manual_request.exchange(false);
}

bool begin_fps_session_since(uint64_t count, std::string text) {
    std::lock_guard<std::mutex> lk(stop_lock());
    if (g_stops != count) return false;
    set_fps_status_text(std::move(text));
    game_flags().session_active.store(true);
    return true;
}

std::string status_with_name(std::string_view pt_template, std::string_view name) {
    std::string out = translate(pt_template);
    const std::string_view key = "{name}";
    // The search resumes after the inserted name, so a name containing "{name}" is not expanded
    // again.
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + name.size()))
        out.replace(at, key.size(), name);
    return out;
}

FpsStatus fps_status_snapshot() {
    FpsStatus s;
    // Flag and text are read separately, so a change between the two reads can pair a new flag
    // with an old text.
    s.active = game_flags().session_active.load();
    try {
        s.status = status_slot()->with([](std::string& t) { return t; });
    } catch (const PoisonedLock&) {
        s.status.clear();
    }
    return s;
}

Json fps_status_json(const FpsStatus& s) {
    Json o = Json::object();
    o["active"] = s.active;
    o["status"] = s.status;
    return o;
}

void reset_game_state_for_test() {
    game_flags().session_active = false;
    game_flags().manual_request = false;
    game_flags().detection_wake.drain();
    game_flags().hud_expanded = false;
    status_slot() = std::make_unique<Guarded<std::string>>();
}

void poison_fps_status_for_test() { status_slot()->poison_for_test(); }

}  // namespace dz
