/*
 * Shows, hides and toggles the launcher window and keeps SpotlightWindowState in step for the
 * focus watcher. A show centres the window on the monitor under the cursor, records the show time
 * with had_focus cleared, wakes the watcher, maps the window and tries to bring it forward,
 * handing further tries to a spawned thread when the first fails. A hide clears that state and any
 * kept timer alert before unmapping. A toggle closes only a launcher that is shown and in the
 * foreground, and otherwise shows it when the launcher setting is on.
 */
#include "spotlight/spotlight_window.h"

#include "core/clock.h"
#include "platform/key_input.h"
#include "settings/settings_state.h"
#include "spotlight/launcher_threads.h"
#include "spotlight/spotlight_focus.h"
#include "spotlight/spotlight_log.h"
#include "spotlight/spotlight_timers.h"

#include <cmath>
#include <limits>

namespace dz {

namespace {

constexpr std::chrono::milliseconds kForegroundRetryGap{45};
constexpr int kForegroundAttempts = 5;

// The launcher switch; off when the settings lock is poisoned or there are
// no settings.
bool launcher_switched_on(App& app) {
    auto* settings = app.states.try_get<SettingsState>();
    if (!settings) return false;
    try {
        return settings->live.with([](const Settings& s) { return s.spotlight; });
    } catch (const PoisonedLock&) {
        return false;
    }
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

// A missing or zero native id both count as no window.
std::optional<uint64_t> spotlight_native(App& app) {
    auto id = app.shell.native_window_id(kSpotlightLabel);
    if (!id || *id == 0) return std::nullopt;
    return uint64_t(*id);
}

// With KeyInput, force_foreground's own result is used; without it, focus is asked of the shell
// and success means the launcher is now the active window.
bool bring_to_front(App& app, uint64_t window) {
    auto* input = app.states.try_get<KeyInput>();
    if (!input) {
        (void)app.shell.focus_window(kSpotlightLabel);
        return is_spotlight_foreground(app);
    }
    return input->force_foreground(window);
}

// A few more tries, 45 ms apart, while the launcher stays shown.
void force_spotlight_foreground(App app, uint64_t window) {
    LauncherThreads threads = launcher_threads(app);
    for (int attempt = 0; attempt < kForegroundAttempts; ++attempt) {
        threads.sleep(kForegroundRetryGap);
        // Stops once a hide clears shown, so a hidden launcher is not pulled forward; the first
        // try skips the re-show because show_spotlight has just shown it.
        if (!spotlight_window_state().shown.load()) return;
        // A window manager may have left the window unmapped after a race
        // with a hide: show it again before asking once more.
        if (attempt > 0) (void)app.shell.show_window(kSpotlightLabel);
        if (bring_to_front(app, window)) return;
    }
}

// None when there is no LauncherDesktop or no cursor position; coordinates go through to_i32.
std::optional<WorkArea> monitor_under_cursor(App& app) {
    auto* desktop = app.states.try_get<LauncherDesktop>();
    if (!desktop) return std::nullopt;
    auto p = desktop->cursor_position();
    if (!p) return std::nullopt;
    return desktop->monitor_at(to_i32(p->x), to_i32(p->y));
}

}  // namespace

SpotlightWindowState& spotlight_window_state() {
    static SpotlightWindowState state;
    return state;
}

void reset_spotlight_window_for_test() {
    auto& s = spotlight_window_state();
    s.shown = false;
    s.alert = false;
    s.had_focus = false;
    s.shown_at = 0;
}

// NaN gives 0, values at or past the int32 limits clamp to them, others truncate toward zero, e.g.
// -3.7 gives -3.
int32_t to_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(std::trunc(v));
}

// Sums are done in int64 and clamped at the end. Example: work x 0, y 0, width 1920, height 1080,
// scale 1, outer width 640: x = 1280/2 = 640, top = 237 (from 237.6), rise 72, y = 165.
LauncherPlace launcher_position(const WorkArea& work, const WindowSize& outer) {
    const int64_t x = int64_t(work.x) + (int64_t(work.width) - int64_t(outer.width)) / 2;
    const int32_t top = to_i32(0.22 * double(work.height));
    const int32_t rise = to_i32(std::round(72.0 * work.scale));  // halves away from zero
    const int64_t y = int64_t(work.y) + top - rise;
    return LauncherPlace{to_i32(double(x)), to_i32(double(y))};
}

void show_spotlight(App& app, bool alert) {
    ShellApi& shell = app.shell;
    if (!shell.get_or_create_window(kSpotlightLabel)) {
        spotlight_log("show: janela não encontrada");
        return;
    }

    // Falls back to the monitor the shell reports for the window; without either, or without an
    // outer size, the window keeps its position.
    std::optional<WorkArea> work = monitor_under_cursor(app);
    if (!work) {
        if (auto m = shell.window_monitor(kSpotlightLabel)) work = WorkArea{m->x, m->y, m->width, m->height, m->scale};
    }
    std::optional<uint64_t> native = spotlight_native(app);
    std::optional<WindowSize> outer;
    if (auto* desktop = app.states.try_get<LauncherDesktop>(); desktop && native)
        outer = desktop->outer_size(*native);

    bool placed = false;
    if (work && outer) {
        LauncherPlace at = launcher_position(*work, *outer);
        placed = bool(shell.set_position(kSpotlightLabel, at.x, at.y));
    }
    spotlight_log(std::string("show: posicionada=") + yes_no(placed) + " alerta=" + yes_no(alert));

    // Set before the window is mapped and the watcher woken, with shown stored last, so the
    // watcher's first check sees the new shown_at and a cleared had_focus; a negative clock is
    // clamped to 0.
    SpotlightWindowState& st = spotlight_window_state();
    st.had_focus.store(false);
    st.alert.store(alert);
    st.shown_at.store(uint64_t(std::max<int64_t>(0, now_ms())));
    st.shown.store(true);
    wake_spotlight_focus_watcher();

    (void)shell.show_window(kSpotlightLabel);
    shell.emit_to(kSpotlightLabel, "spotlight_show", nullptr);

    // The native id may appear only once the window is shown; without it the shell's focus is the
    // only try.
    if (!native) native = spotlight_native(app);
    if (!native) {
        (void)shell.focus_window(kSpotlightLabel);
        return;
    }
    const bool first = bring_to_front(app, *native);
    spotlight_log(std::string("show: foco na 1ª tentativa=") + yes_no(first) + "; ativa agora: " +
                  foreground_window_class(app));
    // Retries run on a spawned thread, so show returns without waiting through up to five 45 ms
    // gaps.
    if (!first) {
        const uint64_t window = *native;
        launcher_threads(app).spawn("force_spotlight_foreground",
                                    [app, window] { force_spotlight_foreground(app, window); });
    }
}

void hide_spotlight(App& app) {
    // State is cleared even when the window does not exist, so the watcher treats the launcher as
    // hidden.
    drop_timer_alert();
    SpotlightWindowState& st = spotlight_window_state();
    st.shown.store(false);
    st.alert.store(false);
    st.had_focus.store(false);
    if (!app.shell.window_exists(kSpotlightLabel)) return;
    (void)app.shell.hide_window(kSpotlightLabel);
    app.shell.emit_to(kSpotlightLabel, "spotlight_hidden", nullptr);
}

void toggle_spotlight(App& app) {
    const bool on = launcher_switched_on(app);
    if (!app.shell.window_exists(kSpotlightLabel)) {
        // Never created on the calling thread, which may be the main one.
        if (on) launcher_threads(app).spawn("show_spotlight_thread", [app]() mutable { show_spotlight(app, false); });
        return;
    }
    // A shown launcher that is behind another window is brought forward again, not closed.
    if (spotlight_window_state().shown.load() && is_spotlight_foreground(app)) {
        spotlight_log("toggle: fecha");
        hide_spotlight(app);
    } else if (on) {
        show_spotlight(app, false);
    }
}

void prewarm_spotlight_window(App& app) {
    if (!launcher_switched_on(app)) return;
    // Building the window loads its page; the window stays unmapped. A
    // window manager places a newly mapped window on screen whatever
    // position it asked for, so mapping it far off screen would flash it
    // in a corner instead.
    (void)app.shell.get_or_create_window(kSpotlightLabel);
}

void spawn_spotlight_window_task(App& app, bool on) {
    // on prewarms, itself gated on the setting; off closes the window if it exists. Both run on a
    // launcher thread.
    launcher_threads(app).spawn("spotlight_window_task", [app, on]() mutable {
        if (on) {
            prewarm_spotlight_window(app);
        } else if (app.shell.window_exists(kSpotlightLabel)) {
            (void)app.shell.close_window(kSpotlightLabel);
        }
    });
}

// False without LauncherDesktop or a native id.
bool is_spotlight_foreground(App& app) {
    auto* desktop = app.states.try_get<LauncherDesktop>();
    if (!desktop) return false;
    std::optional<uint64_t> native = spotlight_native(app);
    return native && desktop->active_window() == *native;
}

std::string foreground_window_class(App& app) {
    auto* desktop = app.states.try_get<LauncherDesktop>();
    return desktop ? desktop->active_window_class() : std::string();
}

}  // namespace dz
