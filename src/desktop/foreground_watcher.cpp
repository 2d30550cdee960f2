/*
 * Turns one reading of the active window into a ForegroundState and publishes it only when it
 * differs from the last state published. Publishing updates the snapshot in App::states, emits
 * `foreground_state` to main and wakes the cursor tracker. watch_foreground loops forever: it
 * waits on the probe or sleeps one poll interval, then ticks, and it catches exceptions so the
 * loop goes on.
 */
#include "desktop/foreground_watcher.h"

#include "core/desktop_flags.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace dz {

bool is_shell_window_class(std::string_view cls) {
    return std::find(SHELL_WINDOW_CLASSES.begin(), SHELL_WINDOW_CLASSES.end(), cls) != SHELL_WINDOW_CLASSES.end();
}

bool is_browser_stem(std::string_view stem) {
    return std::find(BROWSER_EXE_NAMES.begin(), BROWSER_EXE_NAMES.end(), stem) != BROWSER_EXE_NAMES.end();
}

// Own windows are tested before visibility, so focusing one keeps the previous state. No window,
// or a hidden, minimized, shell or other-monitor window, resets every flag to false.
std::optional<ForegroundState> foreground_from(const ActiveWindowInfo& w) {
    if (!w.exists) return ForegroundState{};
    if (w.own_process) return std::nullopt;
    if (!w.visible || w.minimized) return ForegroundState{};
    if (w.shell_type || is_shell_window_class(w.class_name)) return ForegroundState{};
    if (!w.main_known) return std::nullopt;
    if (!w.same_monitor) return ForegroundState{};
    ForegroundState s;
    s.over_app = true;
    s.browser = w.process_stem && is_browser_stem(*w.process_stem);
    s.maximized = w.maximized || w.covers_monitor;
    return s;
}

bool foreground_tick(App& app, ForegroundProbe& probe, ForegroundWatcher& w) {
    std::optional<ForegroundState> next = foreground_from(probe.read());
    if (!next || *next == w.last) return false;
    if (auto* snap = app.states.try_get<ForegroundSnapshot>()) {
        try {
            snap->state.with([&](ForegroundState& s) { s = *next; });
        } catch (const PoisonedLock&) {
            // The snapshot stays; the page still hears the change.
        }
    }
    app.shell.emit_to("main", "foreground_state", foreground_state_to_json(*next));
    desktop_flags().cursor_wake.notify();  // stealth may change
    // Stored only after the emit: if publishing throws, `last` still differs, so the next tick
    // publishes again.
    w.last = *next;
    return true;
}

void watch_foreground(App& app, ForegroundProbe& probe, const WatcherClock& clock) {
    ForegroundWatcher w;
    bool reported = false;
    for (;;) {
        if (!probe.wait_for_change(kForegroundRestHeartbeat)) clock.sleep(kForegroundPollInterval);
        try {
            foreground_tick(app, probe, w);
        } catch (const std::exception& e) {
            // Only the first failure is printed, so a fault that repeats on every tick does not
            // flood stderr.
            if (!reported) std::fprintf(stderr, "foreground watcher: %s; going on\n", e.what());
            reported = true;
        }
    }
}

}  // namespace dz
