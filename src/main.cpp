// Start-up: single instance first, then settings, language and account,
// then the application context and the shell, whose event loop keeps the
// main thread until the process ends.

#include "account/account_api.h"
#include "account/account_hooks.h"
#include "account/account_state.h"
#include "account/profile_refresh.h"
#include "account/settings_sync.h"
#include "calendar/calendar_config.h"
#include "core/app.h"
#include "core/clock.h"
#include "core/data_dir.h"
#include "app/command_table.h"
#include "app/data_store.h"
#include "app/desktop_session.h"
#include "app/mime_type.h"
#include "clipboard/clipboard_watcher.h"
#include "core/dispatcher.h"
#include "core/language.h"
#include "app/setup_app.h"
#include "app/tray_menu.h"
#include "app/window_events.h"
#include "context/app_context.h"
#include "desktop/cursor_tracker.h"
#include "app/battery_watcher.h"
#include "desktop/desktop_state.h"
#include "desktop/morvek_hotkey.h"
#include "desktop/typing_tracker.h"
#include "desktop/foreground_watcher.h"
#include "desktop/main_window.h"
#include "desktop/recording_detector.h"
#include "desktop/tray_menu_watcher.h"
#include "desktop/windows.h"
#include "game/fps_hotkey.h"
#include "game/game_detection.h"
#include "game/game_state.h"
#include "game/session_capture.h"
#include "gamemode/session_reports.h"
#include "media/audio_meter.h"
#include "media/media_watcher.h"
#include "platform/file_secret_key_store.h"
#include "platform/linux/canberra_alert_sound.h"
#include "platform/linux/curl_https_client.h"
#include "platform/linux/curl_https_get.h"
#include "platform/linux/curl_url_parts.h"
#include "platform/linux/detached_spawn.h"
#include "platform/linux/gdk_backend.h"
#include "platform/linux/libnotify_notifier.h"
#include "platform/linux/gio_file_opener.h"
#include "platform/linux/gio_app_catalog.h"
#include "platform/linux/gio_url_opener.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/gtk_drag_source.h"
#include "platform/linux/x_global_hotkey.h"
#include "platform/linux/x_typing_desktop.h"
#include "platform/linux/secret_key_store.h"
#include "platform/linux/x11_foreground_probe.h"
#include "platform/linux/x11_game_probe.h"
#include "platform/linux/x_present_capture.h"
#include "platform/linux/sysfs_hardware_sampler.h"
#include "platform/linux/linux_recording_sources.h"
#include "platform/linux/mpris_sessions.h"
#include "platform/linux/pulse_audio.h"
#include "platform/linux/x11_pointer_probe.h"
#include "platform/linux/x11_popup_menus.h"
#include "platform/linux/x11_window_stack.h"
#include "platform/sysfs_battery.h"
#include "platform/window_stack.h"
#include "platform/linux/x11_launcher_desktop.h"
#include "platform/linux/x_key_layout.h"
#include "platform/linux/x_keyboard_hook.h"
#include "settings/settings_file.h"
#include "settings/settings_hooks.h"
#include "settings/settings_state.h"
#include "platform/linux/xdg_autostart.h"
#include "shell/gtk_shell.h"
#include "shell/gtk_tray.h"
#include "shell/single_instance.h"
#include "core/state_registry.h"
#include "util/open_file_limit.h"
#include "spotlight/launcher_threads.h"
#include "spotlight/spotlight_focus.h"
#include "spotlight/spotlight_shortcut.h"
#include "spotlight/spotlight_timers.h"
#include "spotlight/spotlight_window.h"
#include "spotlight/app_list.h"
#include "spotlight/search_worker.h"
#include "app/startup_update_check.h"
#include "updates/update_install.h"
#include "updates/update_services.h"
#include "util/user_dirs.h"
#include "util/file_mode_mask.h"
#include "util/private_file.h"
#include "web/web_services.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

// Last: it brings in Xlib, whose Status macro would rename ours.
#include "platform/linux/x11_connection.h"
#undef Status

namespace {

struct ContextJob {
    std::optional<dz::AppContext> ctx;
    bool failed = false;
};

void* build_context_thread(void* p) {
    auto* job = static_cast<ContextJob*>(p);
    try {
        job->ctx = dz::build_app_context(dz::embedded_assets(), dz::script_hashes(), dz::page_policies());
    } catch (...) {
        job->failed = true;
    }
    return nullptr;
}

// The application context is large; it is built on a thread with an 8 MiB stack.
std::optional<dz::AppContext> build_context() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
    ContextJob job;
    pthread_t t;
    if (pthread_create(&t, &attr, build_context_thread, &job) != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::exit(101);
    }
    pthread_attr_destroy(&attr);
    pthread_join(t, nullptr);
    if (job.failed || !job.ctx) return std::nullopt;
    return job.ctx;
}

// Names the calling thread, so its share of the CPU can be told apart.
void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// The desktop watchers' threads and their X11 readings.
void wire_desktop_watchers(dz::SetupDeps& deps, dz::GtkShell& shell) {
    auto main_window = [&shell] { return shell.native_window_id("main"); };
    auto main_scale = [&shell] {
        auto m = shell.window_monitor("main");
        return m && m->scale > 0 ? m->scale : 1.0;
    };
    deps.track_cursor = [main_window, main_scale](dz::App& app) {
        name_thread("dz-cursor");
        dz::X11PointerProbe probe(main_window, main_scale);
        dz::track_cursor(app, probe);
    };
    deps.watch_tray_menu = [](dz::App& app) {
        name_thread("dz-tray-menu");
        dz::X11PopupMenus probe;
        dz::watch_tray_menu(app, probe);
    };
    deps.watch_screen_recording = [](dz::App& app) {
        name_thread("dz-recording");
        dz::LinuxRecordingSources sources;
        dz::watch_screen_recording(app, sources);
    };
    deps.watch_foreground = [main_window](dz::App& app) {
        name_thread("dz-foreground");
        dz::X11ForegroundProbe probe(main_window);
        dz::watch_foreground(app, probe);
    };
}

// Game mode: detection with its sessions on one thread, the hotkey on another.
void wire_game_mode(dz::SetupDeps& deps) {
    deps.run_game_detection = [](dz::App& app) {
        name_thread("dz-game");
        dz::X11GameProbe probe;
        dz::GameServices services;
        services.probe = [&probe] { return dz::game_candidate_from(probe.read(), static_cast<long>(getpid())); };
        services.watch_process = dz::open_process_watch;
        services.wait_for_change = [&probe](std::chrono::milliseconds max, int wake_fd) {
            return probe.wait_for_change(max, wake_fd);
        };
        dz::XPresentCaptureProvider frames;
        services.start_capture = [&frames](const dz::GameCandidate& g) { return dz::start_session_capture(frames, g); };
        services.open_sampler = dz::sysfs_hardware_sampler_opener();
        services.write_report = [](dz::App& a, const dz::SessionSummary& s) {
            dz::FinishedSession f;
            f.game = s.game;
            f.pid = s.pid;
            f.started_at = s.started_at;
            f.ended_at = s.ended_at;
            f.fps = s.fps;
            f.low1 = s.low1;
            f.low01 = s.low01;
            f.stutters = s.stutters;
            f.max_gpu_temp = s.max_gpu_temp;
            f.still_running = s.still_running;
            f.exit_code = s.exit_code;
            dz::write_session_report(a, f);
        };
        dz::run_game_detection(app, services);
    };
    deps.apply_fps_shortcut = [](const std::string& text) {
        dz::apply_fps_shortcut(text);
        return dz::Status::ok();
    };
    deps.run_fps_hotkey_thread = [](dz::App& app) {
        name_thread("dz-game-hotkey");
        dz::run_fps_hotkey_thread(app, dz::open_x_global_hotkey);
    };
}

// The launcher's threads, its hook on X11 and the ways into it.
void wire_launcher(dz::SetupDeps& deps) {
    deps.apply_spotlight_shortcut = dz::apply_spotlight_shortcut;
    deps.run_shortcut_thread = [](dz::App& app) {
        name_thread("dz-shortcut");
        dz::ShortcutThreadDeps d;
        d.open_hook = dz::open_x_keyboard_hook;
        d.open_key_input = dz::open_x_key_input;
        dz::run_shortcut_thread(app, d);
    };
    deps.watch_spotlight_focus = [](dz::App& app) {
        name_thread("dz-launcher-focus");
        dz::watch_spotlight_focus(app);
    };
    deps.run_spotlight_timers = [](dz::App& app) {
        name_thread("dz-launcher-timers");
        dz::run_spotlight_timers(app);
    };
    // Off the main thread: winning the focus waits for the map it does.
    deps.tray.toggle_spotlight = [](dz::App& app) {
        dz::launcher_threads(app).spawn("toggle_spotlight_thread", [app]() mutable { dz::toggle_spotlight(app); });
    };
    deps.spawn_intro = [](dz::App& app) {
        dz::IntroDeps intro;
        intro.prewarm_spotlight = dz::prewarm_spotlight_window;
        dz::spawn_intro_thread(app, intro);
    };
}

// The battery pill's readings: a look now and every 20 s on the main loop
// (a few small file reads), sent to the page only when they change.
void start_battery_looks(dz::App& app) {
    struct Looks {
        dz::App* app;
        dz::BatteryWatcher watcher;
    };
    static Looks looks{&app, {}};
    auto look = [](gpointer) -> gboolean {
        try {
            dz::battery_tick(*looks.app, looks.app->states.get<dz::Battery>(), looks.watcher);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "battery: %s\n", e.what());
        }
        return G_SOURCE_CONTINUE;
    };
    look(nullptr);
    const auto every = std::chrono::duration_cast<std::chrono::seconds>(dz::kBatteryPollInterval).count();
    g_timeout_add_seconds(static_cast<guint>(every), look, nullptr);
}

bool automation_requested() {
    const char* a = std::getenv("DEVODUZOR_AUTOMATION");
    return a && std::string_view(a) == "1";
}

// A variable that only an automated test run may set: the shipped program
// never reads it.
std::optional<std::string> automation_variable(const char* name) {
    if (!automation_requested()) return std::nullopt;
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// Test-only operations, reachable from pages only while automation is on.
std::optional<dz::Json> test_operation(dz::App& app, dz::GtkTray& tray, const std::string& op, const dz::Json& args) {
    if (op == "test:tray_menu") {
        dz::Json items = dz::Json::array();
        for (const auto& it : tray.items()) {
            dz::Json o = dz::Json::object();
            o["id"] = it.id;
            o["text"] = it.text;
            o["separator"] = it.separator;
            items.push_back(o);
        }
        dz::Json out = dz::Json::object();
        out["backend"] = tray.backend();
        out["tooltip"] = tray.tooltip();
        out["items"] = items;
        return out;
    }
    if (op == "test:tray_activate" && args.is_object() && args.contains("id") && args["id"].is_string()) {
        return dz::Json(tray.activate(args["id"].get<std::string>()));
    }
    (void)app;
    return std::nullopt;
}

// The updater's configuration and transfers. Tests point it at a loopback
// feed with its own CA and signing key; the shipped program takes the
// build's. An automated run without a feed of its own has none, so it never
// reaches the maker's host.
void register_update_services(dz::StateRegistry& states, const dz::AppContext& ctx) {
    auto services = std::make_unique<dz::UpdateServices>();
    services->app_version = ctx.version;
    services->source.feed_url = ctx.updater.feed_url;
    if (automation_requested()) services->source = dz::update_source_from_environment("");
    services->public_key_b64 =
        automation_variable("DEVODUZOR_UPDATE_PUBLIC_KEY").value_or(ctx.updater.public_key_b64);
    services->max_package_bytes = ctx.updater.max_package_bytes;
    services->download_parent = dz::data_dir() / "updates";
    services->install_prefix = dz::home_dir() / ".local" / "lib" / "devoduzor";
    services->get = dz::curl_https_get;
    services->stream = dz::curl_https_stream;
    // The installer is the user's program: it gets the user's file mask.
    services->start_installer = [](const dz::InstallerCommand& command) {
        return dz::spawn_detached(command.program, command.args);
    };
    dz::remove_leftover_packages(services->download_parent);
    states.manage(std::move(services));
}

// Where main's frame is, from the desktop's window stack; none until one is
// registered. main has no decorations, so its client area is its frame.
std::optional<dz::DesktopPoint> main_window_origin(dz::App& app) {
    auto* stack = app.states.try_get<dz::WindowStack>();
    if (!stack) return std::nullopt;
    auto p = stack->client_origin("main");
    if (!p) return std::nullopt;
    return dz::DesktopPoint{p->x, p->y};
}

// The end of a session (SIGTERM, SIGHUP) or an interrupt quits as the tray's
// quit item does, with no farewell. Runs on the main loop.
//
// A logout sends SIGTERM and SIGHUP one after the other, and a session
// manager may repeat them: once the quit is under way they change nothing,
// since it ends by itself within the page's save limit. Only a second
// interrupt (Ctrl+C again at the terminal) ends the event loop at once.
gboolean on_session_end(gpointer data) {
    dz::quit_app(*static_cast<dz::App*>(data), dz::TrayDeps{}, false);
    return G_SOURCE_CONTINUE;
}

gboolean on_interrupt(gpointer data) {
    auto* app = static_cast<dz::App*>(data);
    if (dz::quit_requested().load())
        app->shell.exit(0);
    else
        dz::quit_app(*app, dz::TrayDeps{}, false);
    return G_SOURCE_CONTINUE;
}

void handle_end_signals(dz::App& app) {
    for (int sig : {SIGTERM, SIGHUP}) g_unix_signal_add(sig, on_session_end, &app);
    g_unix_signal_add(SIGINT, on_interrupt, &app);
}

// Retries of a refused save run on the main loop, where the data commands run.
void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto* job = new std::function<void()>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

dz::SaveRetry* g_save_retry = nullptr;

// What the disk refused earlier gets one last try as the program ends; when
// it is refused again it is kept off the data folder's disk for the next
// start. False when it could not be written to the data folder.
bool finish_saves() {
    if (!g_save_retry || g_save_retry->flush()) return true;
    const std::string document = dz::data_file_path().string();
    auto copy = g_save_retry->keep_for_next_start(dz::recovery_copy_paths(dz::data_dir()));
    if (copy)
        std::fprintf(stderr,
                     "data: the last changes to the morvek's tasks, notes, clips, files and apps could not be "
                     "written to %s; they are kept in %s and are written there at the next start\n",
                     document.c_str(), copy->c_str());
    else
        std::fprintf(stderr,
                     "data: the last changes to the morvek's tasks, notes, clips, files and apps could not be "
                     "written to %s, nor kept for the next start (%s): they are lost\n",
                     document.c_str(), copy.message().c_str());
    return false;
}

// The display is gone and the toolkit is about to end the process.
void write_before_display_loss() {
    (void)finish_saves();
    std::fflush(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Every folder and file we or our web processes create is the user's
    // alone (cookies and page storage included).
    dz::use_private_file_mask();
    dz::raise_open_file_limit();

    // Watcher threads keep X connections of their own.
    dz::x11::init_threads();

    // Our windows are X11 windows everywhere (placement, click-through,
    // stacking, pointer and key grabs are X11 work); a Wayland desktop runs
    // them through Xwayland. Set before GTK opens a display; the variable
    // carries the same choice to WebKit's web processes, whose GTK would
    // otherwise open the Wayland display.
    dz::use_x11_backend();

    // A second start must write nothing: the lock, in the data folder it
    // guards, comes before any file.
    dz::SingleInstance instance;
    if (!instance.acquire(dz::kAppIdentifier, dz::data_dir())) {
        instance.hand_over(argc, argv);
        return 0;
    }

    // Holding the lock, no save of ours is under way: what a save cut short
    // by a kill left behind can go.
    dz::remove_stale_temporaries(dz::data_dir(), {"settings.json", "account.json", "session.bin"});
    if (const auto key = dz::default_session_key_path(); !key.empty())
        dz::remove_stale_temporaries(key.parent_path(), {key.filename().string()});

    dz::StateRegistry states;

    // 1. Settings: load, migrate, reconcile start with the session.
    auto& autostart = states.manage<dz::Autostart>(dz::XdgAutostart::from_environment());
    const auto settings_file = dz::settings_file_path(dz::data_dir());
    dz::Settings settings = dz::startup_settings(settings_file, autostart);

    // 2. Language of native texts.
    dz::set_ui_language(dz::resolve_language(settings.language));

    // Services the commands reach through the registry.
    states.manage<dz::UrlOpener>(std::make_unique<dz::GioUrlOpener>());
    states.manage<dz::Battery>(std::make_unique<dz::SysfsBattery>());
    states.manage<dz::AlertSound>(std::make_unique<dz::CanberraAlertSound>());
    states.manage<dz::FileOpener>(std::make_unique<dz::GioFileOpener>());
    states.manage<dz::DragSource>(std::make_unique<dz::GtkDragSource>());
    states.manage<dz::AppCatalog>(std::make_unique<dz::GioAppCatalog>());
    states.manage(std::make_unique<dz::AppListCache>());
    auto& search_workers = states.manage(std::make_unique<dz::SearchWorkers>(dz::file_search_worker_launch()));

    // 5. Settings state and the hooks other areas fill in.
    states.manage(std::make_unique<dz::SettingsState>(settings, settings_file));
    auto& hooks = states.manage(std::make_unique<dz::SettingsHooks>());
    hooks.set_side_window_enabled = dz::set_side_window_enabled;
    hooks.refresh_tray_menu = dz::refresh_tray_menu;
    hooks.post_morvek_hotkey_toggle = dz::post_morvek_hotkey_toggle;
    hooks.apply_fps_shortcut = dz::apply_fps_shortcut;
    hooks.apply_spotlight_shortcut = dz::apply_spotlight_shortcut;
    hooks.hide_spotlight = dz::hide_spotlight;
    hooks.spawn_spotlight_window_task = dz::spawn_spotlight_window_task;
    hooks.stop_search_worker = [&search_workers] { search_workers.stop(); };
    hooks.note_settings_changed = [](dz::App& a) {
        // Game detection resting on the foreground looks again at once.
        dz::game_flags().detection_wake.notify();
        dz::note_settings_changed(a);
    };
    dz::register_desktop_state(states);
    states.manage(std::make_unique<dz::MediaSnapshot>());
    states.manage<dz::MediaSessions>(std::make_unique<dz::MprisSessions>());
    states.manage<dz::AudioMixer>(std::make_unique<dz::PulseAudioMixer>());

    // 6. Account.
    auto& keys = states.manage<dz::SecretKeyStore>(
        std::make_unique<dz::LinuxSecretKeyStore>(dz::default_session_key_path()));
    dz::startup_account(states, dz::data_dir(), keys);
    {
        // Tests point the client at a loopback server of their own, with
        // its CA trusted beside the system's.
        auto api = std::make_unique<dz::AccountApi>();
        if (auto base = automation_variable("DEVODUZOR_API_BASE")) api->base = *base;
        api->client = std::make_shared<dz::CurlHttpsClient>(automation_variable("DEVODUZOR_API_CA_FILE"));
        states.manage(std::move(api));
        auto account_hooks = std::make_unique<dz::AccountHooks>();
        account_hooks->pull_settings = [](dz::App& a) { (void)dz::pull_settings(a); };
        states.manage(std::move(account_hooks));
        auto calendar = std::make_unique<dz::CalendarConfig>();
        if (auto prefix = automation_variable("DEVODUZOR_CALENDAR_AUTH_PREFIX")) calendar->auth_prefix = *prefix;
        states.manage(std::move(calendar));
    }

    // 8. Application context.
    auto ctx = build_context();
    if (!ctx) {
        std::fprintf(stderr, "building the application context failed\n");
        return 101;
    }

    // 9. The shell.
    const bool wayland = dz::wayland_session_from_environment();
    if (!gtk_init_check(nullptr, nullptr)) {
        if (wayland && !std::getenv("DISPLAY"))
            std::fprintf(stderr, "failed to run DevoduZor: cannot open the display (%s)\n",
                         dz::wayland_display_hint().c_str());
        else
            std::fprintf(stderr, "failed to run DevoduZor: cannot open the display\n");
        return 101;
    }
    if (wayland) std::fprintf(stderr, "%s\n", dz::wayland_session_notice().c_str());
    dz::x11::install_error_handlers();
    dz::x11::on_toolkit_display_lost(write_before_display_loss);
    instance.listen();

    dz::ShellOptions opts;
    opts.data_dir = dz::data_dir();
    opts.automation = automation_requested();
    dz::GtkShell shell(*ctx, opts);
    dz::App app{shell, states};
    auto& tray = static_cast<dz::GtkTray&>(states.manage<dz::TrayApi>(std::make_unique<dz::GtkTray>()));
    states.manage<dz::WindowStack>(std::make_unique<dz::X11WindowStack>(
        [&shell](std::string_view label) { return shell.native_window_id(label); }));
    auto& clipboard = states.manage<dz::ClipboardAccess>(
        std::make_unique<dz::GtkClipboardAccess>([&shell](std::function<void()> fn) { shell.post_main(std::move(fn)); }));
    // The launcher's desktop readings, the key input that brings it to the
    // front and the layout its shortcut labels follow.
    states.manage<dz::LauncherDesktop>(std::make_unique<dz::X11LauncherDesktop>([&shell] {
        auto m = shell.window_monitor("main");
        return m && m->scale > 0 ? m->scale : 1.0;
    }));
    states.manage<dz::Notifier>(std::make_unique<dz::LibnotifyNotifier>(
        [&shell](std::function<void()> fn) { shell.post_main(std::move(fn)); }));
    register_update_services(states, *ctx);
    // The pages' outside services; an automated run reaches none of them.
    states.manage(std::make_unique<dz::WebServices>(dz::default_web_services(
        automation_requested() ? dz::HttpsGet() : dz::HttpsGet(dz::curl_https_get), dz::curl_url_parts)));
    g_save_retry = &states.manage(std::make_unique<dz::SaveRetry>(
        run_on_main_after, [&shell] { shell.emit("data_saved", dz::Json(nullptr)); },
        [&shell] { shell.emit("data_recovered", dz::Json(nullptr)); }));
    // Changes the disk still refused when the program last ended.
    (void)dz::take_up_recovery_copy(*g_save_retry, dz::recovery_copy_paths(dz::data_dir()));
    if (auto input = dz::open_x_key_input()) states.manage<dz::KeyInput>(std::move(input));
    if (auto layout = dz::open_x_key_layout()) states.manage<dz::KeyLayout>(std::move(layout));

    // 7. Handlers: commands, window events, then the set-up routine.
    static const dz::CommandTable table = dz::build_command_table();
    shell.set_invoke_handler([&app](dz::Invocation inv) { dz::handle_invoke(table, app, std::move(inv)); });
    shell.set_window_event_handler(
        [&app](const std::string& label, const dz::WindowEvent& ev) { return dz::handle_window_event(app, label, ev); });
    // Losing the focus collapses the morvek and has the launcher look at once.
    shell.set_focus_handler([](const std::string& label, bool in) {
        if (label == dz::kSpotlightLabel) dz::note_spotlight_focus(in);
        if (label != "main" || in) return;
        if (auto handle = dz::app_handle()) dz::main_focus_lost(*handle);
    });
    // Record mode of the launcher shortcut holds the whole keyboard: it ends
    // with the page that started it.
    shell.set_page_gone_handler(
        [](const std::string& label) { dz::end_shortcut_recording_of(label, dz::now_ms()); });
    if (opts.automation)
        shell.set_test_operation(
            [&app, &tray](const std::string& op, const dz::Json& args) { return test_operation(app, tray, op, args); });

    handle_end_signals(app);

    // 10. The event loop; the set-up routine runs once it is ready.
    const int code = shell.run([&app, &ctx, &shell, &clipboard] {
        dz::SetupDeps deps;
        wire_desktop_watchers(deps, shell);
        deps.watch_clipboard = [&clipboard](dz::App& a) {
            name_thread("dz-clipboard");
            dz::watch_clipboard(a, clipboard, dz::mime_for_extension);
        };
        wire_launcher(deps);
        wire_game_mode(deps);
        deps.media_session_thread = [](dz::App& a) {
            name_thread("dz-media");
            dz::watch_media_sessions(a, a.states.get<dz::MediaSessions>());
        };
        deps.run_audio_meter = [](dz::App& a) {
            name_thread("dz-audio-meter");
            dz::PulseLevelSource source;
            dz::run_audio_meter(a, source);
        };
        deps.tray_icon_rgba.assign(ctx->default_icon.begin(), ctx->default_icon.end());
        deps.track_typing = [](dz::App& a) {
            name_thread("dz-typing");
            dz::track_typing(a, [&a] { return dz::open_x_typing_desktop([&a] { return main_window_origin(a); }); });
        };
        deps.run_morvek_hotkey_thread = [](dz::App& a, bool on) {
            name_thread("dz-hotkey");
            dz::run_morvek_hotkey_thread(a, on, dz::open_x_global_hotkey);
        };
        deps.spawn_profile_refresh = dz::spawn_profile_refresh;
        deps.run_startup_update_check = dz::run_startup_update_check;
        dz::Status s = dz::setup_app(app, std::move(deps));
        if (!s) {
            std::fprintf(stderr, "failed to run DevoduZor: %s\n", s.message().c_str());
            std::exit(101);
        }
        start_battery_looks(app);
    });
    // Every file is written through and flushed when it is saved, but for a
    // document the disk refused, which gets one more try; workers may still
    // be waiting on the network, so the process ends here without joining
    // them. Changes that did not reach the data folder end it with 1.
    const bool saved = finish_saves();
    std::fflush(nullptr);
    std::_Exit(!saved && code == 0 ? 1 : code);
}
