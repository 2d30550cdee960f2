/*
 * Builds the tray menu in the current language, runs its items and drives the quit. quit_app arms
 * up to two waits, the page's save answer and the farewell animation; each ends either by its
 * timer through after() or, for the page, by page_saved_for_quit. end_wait ends each wait only
 * once, and whichever end takes the count from one to zero exits the event loop. quit_requested
 * makes only the first quit arm anything.
 */
#include "app/tray_menu.h"

#include "core/desktop_flags.h"
#include "core/language.h"
#include "desktop/windows.h"

#include <thread>

namespace dz {

// A function-local static, so there is one flag for the whole process.
std::atomic<bool>& quit_requested() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::vector<TrayMenuItem> build_tray_menu(App& app) {
    (void)app;
    auto item = [](const char* id, const char* key) { return TrayMenuItem{id, translate(key), false}; };
    return {
        item("toggle", "Mostrar/Ocultar DevoduZor"),
        item("spotlight", "Abrir Spotlight"),
        item("settings", "Configurações"),
        item("about", "Sobre o DevoduZor"),
        TrayMenuItem{"", "", true},
        item("quit", "Sair do DevoduZor"),
    };
}

std::string tray_tooltip() { return translate(kTrayTooltipKey); }

void refresh_tray_menu(App& app) {
    // No tray state registered or no icon created yet: there is nothing to refresh.
    TrayApi* tray = app.states.try_get<TrayApi>();
    if (!tray || !tray->exists(kTrayIconId)) return;
    (void)tray->set_menu(kTrayIconId, build_tray_menu(app));
    (void)tray->set_tooltip(kTrayIconId, tray_tooltip());
}

namespace {

void toggle_main(App& app) {
    ShellApi& shell = app.shell;
    if (!shell.window_exists("main")) return;
    // An unanswered visibility question shows it.
    if (shell.window_visible("main").value_or(false))
        (void)shell.hide_window("main");
    else
        (void)shell.show_window("main");
}

// What the quit still waits for: the page's saves and the farewell. The
// last of them to end ends the event loop.
struct QuitWaits {
    std::atomic<bool> page{false};
    std::atomic<bool> farewell{false};
    std::atomic<int> left{0};
};

QuitWaits& quit_waits() {
    static QuitWaits waits;
    return waits;
}

// Ends the wait `which` once; the last to end exits.
void end_wait(App& app, std::atomic<bool>& which) {
    // exchange(false) lets only the first end of a wait count, so a timer firing after the page's
    // answer (or the reverse) does nothing. fetch_sub returns the old count: with both waits, left
    // is 2, the answer leaves 1 and the farewell timer, seeing 1, exits.
    if (which.exchange(false) && quit_waits().left.fetch_sub(1) == 1) app.shell.exit(0);
}

// The injected run_later is used when set; otherwise a detached thread sleeps `delay` and then
// runs fn.
void after(const TrayDeps& deps, std::chrono::milliseconds delay, std::function<void()> fn) {
    if (deps.run_later) {
        deps.run_later(delay, std::move(fn));
        return;
    }
    std::thread([delay, fn = std::move(fn)] {
        std::this_thread::sleep_for(delay);
        fn();
    }).detach();
}

}  // namespace

void quit_app(App& app, const TrayDeps& deps, bool farewell) {
    if (quit_requested().exchange(true)) return;
    ShellApi& shell = app.shell;
    // The page wait counts only once main exists and its page has reported ready; the farewell
    // needs main shown (unknown visibility counts as hidden) and stealth off.
    const bool page = shell.window_exists("main") && desktop_flags().main_ready.load();
    farewell = farewell && shell.window_exists("main") && shell.window_visible("main").value_or(false) &&
               !desktop_flags().stealth.load();
    QuitWaits& w = quit_waits();
    // Flags and count are stored before any event is emitted or timer started, since an end may
    // come as soon as the page hears the event.
    w.page = page;
    w.farewell = farewell;
    w.left = int(page) + int(farewell);
    if (!page && !farewell) {
        shell.exit(0);
        return;
    }
    if (page) {
        shell.emit_to("main", "save_before_quit", Json(nullptr));
        after(deps, kPageSaveLimit, [&app] { end_wait(app, quit_waits().page); });
    }
    if (farewell) {
        shell.emit_to("main", "morvek_explode", Json(nullptr));
        after(deps, kFarewellDelay, [&app] { end_wait(app, quit_waits().farewell); });
    }
}

void page_saved_for_quit(App& app) {
    // An answer with no quit under way is ignored; a late or repeated answer is dropped by the
    // exchange in end_wait.
    if (quit_requested().load()) end_wait(app, quit_waits().page);
}

void on_tray_menu_event(App& app, const std::string& id, const TrayDeps& deps) {
    if (id == "toggle") {
        toggle_main(app);
    } else if (id == "spotlight") {
        if (deps.toggle_spotlight) deps.toggle_spotlight(app);
    } else if (id == "settings") {
        open_window(app, "settings");
    } else if (id == "about") {
        open_settings_on_tab(app, "sobre");
    } else if (id == "quit") {
        quit_app(app, deps, true);
    }
}

}  // namespace dz
