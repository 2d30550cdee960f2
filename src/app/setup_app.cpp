/*
 * Starts the application's background work and sets up its tray and main window, in a fixed order.
 * setup_app first stores a copy of the App in a process-wide guarded slot, which app_handle
 * returns to other code, then launches each thread body that SetupDeps supplies, each with a
 * reference to the same App. Settings are read under their lock: a poisoned lock gives a fallback
 * value for the shortcuts but aborts for the window flags. The first failing tray or window step
 * returns its Status, leaving the threads already started running.
 */
#include "app/setup_app.h"

#include "core/language.h"
#include "desktop/desktop_state.h"
#include "desktop/windows.h"
#include "settings/settings_commands.h"
#include "settings/settings_state.h"
#include "util/guarded.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace dz {

namespace {

Guarded<std::optional<App>>& app_handle_slot() {
    static Guarded<std::optional<App>> slot;
    return slot;
}

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "set-up: %s\n", what);
    std::abort();
}

// Detaches the thread, so nothing waits for it; a thread that cannot be started aborts the
// program.
void default_launch(const std::string& name, std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "set-up: cannot start thread %s: %s\n", name.c_str(), e.what());
        std::abort();
    }
}

// Reads one value from the live settings; `fallback` when the lock is
// poisoned.
template <typename T, typename Fn>
T read_setting(App& app, T fallback, Fn&& fn) {
    // Only a PoisonedLock is caught; any other exception from the lock or from `fn` propagates.
    try {
        return app.states.get<SettingsState>().live.with([&](const Settings& s) { return fn(s); });
    } catch (const PoisonedLock&) {
        return fallback;
    }
}

}  // namespace

std::optional<App> app_handle() {
    try {
        return app_handle_slot().with([](std::optional<App>& a) { return a; });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

void store_app_handle(const App& app) {
    try {
        app_handle_slot().with([&](std::optional<App>& a) { a.emplace(app); });
    } catch (const PoisonedLock&) {
        fatal("the application handle's lock is poisoned");
    }
}

Status setup_app(App& app, SetupDeps deps) {
    auto launch = deps.launch_thread ? deps.launch_thread : default_launch;
    // Null bodies are skipped. `app` is captured by reference, so it must outlive every thread
    // started here; `body` is copied into each thread.
    auto start = [&](const char* name, const ThreadBody& body) {
        if (!body) return;
        launch(name, [&app, body] { body(app); });
    };

    // Stored before any thread starts, so a thread that asks app_handle already finds it.
    store_app_handle(app);

    start("track_cursor", deps.track_cursor);
    start("watch_tray_menu", deps.watch_tray_menu);
    start("track_typing", deps.track_typing);
    start("media_session_thread", deps.media_session_thread);
    start("run_audio_meter", deps.run_audio_meter);
    start("watch_screen_recording", deps.watch_screen_recording);
    start("watch_foreground", deps.watch_foreground);
    start("run_game_detection", deps.run_game_detection);

    // The game-mode hotkey thread registers whatever is stored when it
    // starts; a text that does not parse leaves the initial Alt+Shift+F.
    std::string fps_shortcut =
        read_setting<std::string>(app, "Alt+Shift+F", [](const Settings& s) { return s.fps_shortcut; });
    // Its Status is discarded: a failure here does not stop setup.
    if (deps.apply_fps_shortcut) (void)deps.apply_fps_shortcut(fps_shortcut);
    start("run_fps_hotkey_thread", deps.run_fps_hotkey_thread);

    start("watch_clipboard", deps.watch_clipboard);

    bool morvek_shortcut = read_setting<bool>(app, false, [](const Settings& s) { return s.morvek_shortcut; });
    if (deps.run_morvek_hotkey_thread) {
        auto body = deps.run_morvek_hotkey_thread;
        // The flag is read once and passed by value; a later change to the setting does not reach
        // this thread's start.
        launch("run_morvek_hotkey_thread", [&app, body, morvek_shortcut] { body(app, morvek_shortcut); });
    }

    // Stored before the launcher's hook thread starts, which picks it up.
    std::optional<Settings> copy =
        read_setting<std::optional<Settings>>(app, std::nullopt, [](const Settings& s) {
            return std::optional<Settings>(clone_settings(s));
        });
    // With a poisoned settings lock the copy is empty and the spotlight shortcut is not applied.
    if (copy && deps.apply_spotlight_shortcut) deps.apply_spotlight_shortcut(*copy);

    start("run_shortcut_thread", deps.run_shortcut_thread);
    start("watch_spotlight_focus", deps.watch_spotlight_focus);
    start("run_spotlight_timers", deps.run_spotlight_timers);

    ShellApi& shell = app.shell;
    // Without a main window the program aborts instead of returning a Status.
    if (!shell.window_exists("main")) fatal("window main does not exist");

    TrayIconSpec spec;
    spec.id = kTrayIconId;
    spec.tooltip = tray_tooltip();
    spec.menu = build_tray_menu(app);
    spec.rgba16 = deps.tray_icon_rgba;
    spec.on_menu_event = [&app, tray = deps.tray](const std::string& id) { on_tray_menu_event(app, id, tray); };
    if (Status s = app.states.get<TrayApi>().create(std::move(spec)); !s) return s;

    bool always_on_top;
    try {
        always_on_top = app.states.get<SettingsState>().live.with([&](const Settings& s) {
            // Runs while the settings lock is held, so it sees the same settings as always_on_top.
            apply_eyes_flags(s);
            return s.always_on_top;
        });
    } catch (const PoisonedLock&) {
        fatal("the settings lock is poisoned");
    }

    if (Status s = shell.set_always_on_top("main", always_on_top); !s) return s;
    // The side window is optional; when present it gets the same flag.
    if (shell.window_exists("side")) {
        if (Status s = shell.set_always_on_top("side", always_on_top); !s) return s;
    }

    // Clicks outside the page's live rectangles fall through main; until the
    // page reports them, everywhere.
    std::vector<Rect> hot;
    // With no HotRects state, or a poisoned lock, the list stays empty.
    if (auto* rects = app.states.try_get<HotRects>()) {
        try {
            hot = rects->rects.with([](std::vector<Rect>& r) { return r; });
        } catch (const PoisonedLock&) {
            hot.clear();
        }
    }
    if (Status s = apply_input_rects(app, hot); !s) return s;

    if (Status s = place_main_window(app); !s) return s;

    if (deps.spawn_profile_refresh) deps.spawn_profile_refresh(app);
    if (deps.spawn_intro) deps.spawn_intro(app);
    if (deps.run_startup_update_check) {
        auto check = deps.run_startup_update_check;
        // Runs on the shell's network runner, with `app` captured by reference.
        shell.run_network([&app, check] { check(app); });
    }
    return Status::ok();
}

}  // namespace dz
