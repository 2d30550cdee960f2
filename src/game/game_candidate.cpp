/*
 * Decides whether one reading of the foreground window is a game candidate, and checks executable
 * stems against the exclusion lists; excluded_from_games lower-cases the name once, then looks it
 * up exactly in both lists.
 */
#include "game/game_candidate.h"

#include "desktop/foreground_watcher.h"

namespace dz {

bool is_non_game_stem(std::string_view stem) {
    for (auto n : NON_GAME_PROCESSES)
        if (n == stem) return true;
    return false;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool excluded_from_games(std::string_view name) {
    std::string lower = ascii_lower(name);
    return is_non_game_stem(lower) || is_browser_stem(lower);
}

std::optional<GameCandidate> game_candidate_from(const GameWindowReading& r, long own_pid) {
    if (!r.exists || !r.visible || r.minimized) return std::nullopt;
    // Rejecting pids above UINT32_MAX keeps the later cast to uint32_t from truncating.
    if (r.pid <= 0 || r.pid == own_pid || r.pid > static_cast<long>(UINT32_MAX)) return std::nullopt;
    if (r.shell_type || is_shell_window_class(r.class_name)) return std::nullopt;
    if (!r.stem || r.stem->empty()) return std::nullopt;
    if (!r.monitor) return std::nullopt;
    GameCandidate c;
    c.name = *r.stem;
    c.monitor = *r.monitor;
    c.pid = static_cast<uint32_t>(r.pid);
    c.refresh_hz = r.refresh_hz;
    c.window = r.window;
    if (r.window_rect) {
        const EdgeRect& w = *r.window_rect;
        const EdgeRect& m = *r.monitor;
        // Example: window 0,0,1920,1080 on monitor 0,0,1920,1080 covers it; 0,0,1920,1040 does not
        // unless fullscreen_state is set.
        c.covers_monitor =
            r.fullscreen_state || (w.left <= m.left && w.top <= m.top && w.right >= m.right && w.bottom >= m.bottom);
    }
    return c;
}

}  // namespace dz
