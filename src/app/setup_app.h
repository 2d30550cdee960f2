#pragma once
// The set-up routine: run once on the main thread when the event loop is
// ready and main and splash exist hidden. Starts the long-lived threads,
// creates the tray icon, applies keep-above and places main, then starts
// the profile refresh, the introduction and the update check.

#include "core/app.h"
#include "app/splash_intro.h"
#include "app/tray_menu.h"
#include "settings/settings.h"
#include "util/status.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dz {

using ThreadBody = std::function<void(App&)>;

// Everything the routine starts or calls in other subsystems. A thread body
// left empty is not started (its subsystem is not in this build); a hook left
// empty is skipped.
struct SetupDeps {
    // Starts a detached thread for the life of the process. The default is
    // std::thread with the default stack size.
    std::function<void(const std::string& name, std::function<void()> body)> launch_thread;

    // The fourteen threads, in start order.
    ThreadBody track_cursor;                                  // 1
    ThreadBody watch_tray_menu;                               // 2
    ThreadBody track_typing;                                  // 3
    ThreadBody media_session_thread;                          // 4
    ThreadBody run_audio_meter;                               // 5
    ThreadBody watch_screen_recording;                        // 6
    ThreadBody watch_foreground;                              // 7
    ThreadBody run_game_detection;                            // 8
    ThreadBody run_fps_hotkey_thread;                         // 9, after apply_fps_shortcut
    ThreadBody watch_clipboard;                               // 10
    std::function<void(App&, bool)> run_morvek_hotkey_thread; // 11, with morvek_shortcut
    ThreadBody run_shortcut_thread;                           // 12, after apply_spotlight_shortcut
    ThreadBody watch_spotlight_focus;                         // 13
    ThreadBody run_spotlight_timers;                          // 14

    // Shortcut state stored before the threads that use it start. A game-mode
    // shortcut that does not parse is ignored.
    std::function<Status(const std::string& text)> apply_fps_shortcut;
    std::function<void(const Settings&)> apply_spotlight_shortcut;

    // The tray icon's 16×16 RGBA picture; empty for none.
    std::vector<uint8_t> tray_icon_rgba;
    TrayDeps tray;

    // Later starts.
    ThreadBody spawn_profile_refresh;
    // The introduction on its own thread.
    ThreadBody spawn_intro = [](App& app) { spawn_intro_thread(app); };
    // Run on the async pool without waiting; no setting gates it.
    ThreadBody run_startup_update_check;
};

// A copy of the application handle for code that was not given one; none
// before setup_app stores it.
std::optional<App> app_handle();
void store_app_handle(const App& app);

// Success, or the message of the failed tray or window step (fatal to the
// caller). Aborts on programming errors: no window main, no TrayApi.
Status setup_app(App& app, SetupDeps deps);

}  // namespace dz
