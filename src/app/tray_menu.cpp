#include "app/tray_menu.h"

#include "core/desktop_flags.h"
#include "core/language.h"
#include "desktop/windows.h"

#include <thread>

namespace dz {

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

void quit(App& app, const TrayDeps& deps) {
    if (quit_requested().exchange(true)) return;
    ShellApi& shell = app.shell;
    bool farewell = shell.window_exists("main") && shell.window_visible("main").value_or(false) &&
                    !desktop_flags().stealth.load();
    if (!farewell) {
        shell.exit(0);
        return;
    }
    shell.emit_to("main", "morvek_explode", Json(nullptr));
    auto exit_app = [&shell] { shell.exit(0); };
    if (deps.run_later) {
        deps.run_later(kFarewellDelay, exit_app);
    } else {
        std::thread([exit_app] {
            std::this_thread::sleep_for(kFarewellDelay);
            exit_app();
        }).detach();
    }
}

}  // namespace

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
        quit(app, deps);
    }
}

}  // namespace dz
