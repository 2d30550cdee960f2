/*
 * Watches for open popup menus and the hovered item of the program's tray menu, and emits
 * menu_open and tray_hover to main only when either changes. watch_tray_menu loops forever on
 * tray_menu_tick, which gathers TrayMenuInputs from the probe and the tray and passes them to
 * tray_menu_step. That step compares them with the last emitted values kept in TrayMenuWatcher.
 * The tray's menu observer and the wake signal end the waits early.
 */
#include "desktop/tray_menu_watcher.h"

#include "core/desktop_flags.h"
#include "shell/tray_api.h"

#include <cstdio>
#include <exception>

namespace dz {

bool popup_counts(const PopupWindow& w) {
    return w.menu_type && w.width >= 1 && w.width <= kMaxMenuWidth && w.height >= 1 && w.height <= kMaxMenuHeight;
}

std::string tray_item_for(int hovered, int length) {
    if (length < 3 || hovered < 0) return "";
    // With five items, index 4 gives "quit" and index 2 gives "about"; any other index, or a menu
    // under three items, gives "".
    if (hovered == length - 1) return "quit";
    if (hovered == length - 3) return "about";
    return "";
}

TrayMenuActions tray_menu_step(TrayMenuWatcher& w, const TrayMenuInputs& in) {
    TrayMenuActions out;
    bool open = false;
    // With the eyes hidden no menu counts as open, whatever the inputs hold.
    if (in.eyes_active) {
        // Our own menu counts even where a tray host draws it out of sight
        // of the screen's window list.
        open = in.own_menu_open;
        for (const PopupWindow& p : in.popups)
            if (popup_counts(p)) open = true;
    }
    if (open != w.open) {
        w.open = open;
        out.menu_open = open;
    }
    // Hover is reported only while the program's own menu is open; closing it resets the item to
    // "", so the next hover emits again.
    std::string item = open && in.own_menu_open ? tray_item_for(in.hovered, in.length) : "";
    if (item != w.item) {
        w.item = item;
        out.hover = item;
    }
    return out;
}

bool tray_menu_tick(App& app, PopupMenuProbe& probe, TrayApi* tray, TrayMenuWatcher& w) {
    TrayMenuInputs in;
    in.eyes_active = desktop_flags().eyes_active.load();
    if (in.eyes_active) {
        if (auto popups = probe.popups()) in.popups = std::move(*popups);
        if (tray) {
            in.own_menu_open = tray->menu_open();
            in.hovered = tray->hovered_index();
            in.length = tray->menu_length();
        }
    } else {
        // With the eyes hidden the probe is paused and the tray is not read.
        probe.pause();
    }
    TrayMenuActions a = tray_menu_step(w, in);
    if (a.menu_open) app.shell.emit_to("main", "menu_open", Json(*a.menu_open));
    if (a.hover) app.shell.emit_to("main", "tray_hover", Json(*a.hover));
    return in.eyes_active;
}

void watch_tray_menu(App& app, PopupMenuProbe& probe, const WatcherClock& clock) {
    TrayMenuWatcher w;
    bool reported = false;
    bool watching = true;
    // The tray's menu observer notifies this signal, and each wait below also ends on it.
    WakeSignal& wake = desktop_flags().tray_wake;
    // Our own menu's changes come from the main loop, not the screen.
    if (auto* tray = app.states.try_get<TrayApi>()) tray->set_menu_observer([&wake] { wake.notify(); });
    for (;;) {
        if (!watching)
            wake.wait(kTrayMenuIdleHeartbeat);
        else if (!probe.wait_for_change(kTrayMenuRestGuard, wake.fd()))
            clock.sleep(kTrayMenuPollInterval);
        // Posts from here on end the next wait.
        wake.drain();
        // Preset to watching so a tick that throws keeps the polling path, not the long idle wait.
        watching = true;
        try {
            watching = tray_menu_tick(app, probe, app.states.try_get<TrayApi>(), w);
        } catch (const std::exception& e) {
            // Only the first failure is printed; the loop keeps going.
            if (!reported) std::fprintf(stderr, "tray-menu watcher: %s; going on\n", e.what());
            reported = true;
        }
    }
}

}  // namespace dz
