#pragma once
// What a settings change sets off in other areas (the side window, the
// morvek hotkey, the launcher, game mode, the tray menu, the account's
// settings sync). Each area fills its members once at start-up, before the
// shell runs any command; a member left empty does nothing, and so does a
// program that registered no SettingsHooks at all.

#include "core/app.h"
#include "settings/settings.h"

#include <functional>
#include <string>

namespace dz {

struct SettingsHooks {
    // Shows (true) or destroys (false) the side window, without waiting.
    std::function<void(App&, bool on)> set_side_window_enabled;
    // Registers (true) or unregisters (false) the Alt+X hotkey.
    std::function<void(bool on)> post_morvek_hotkey_toggle;
    // Re-reads the launcher's shortcut state from the live record (called
    // with the settings lock held).
    std::function<void(const Settings&)> apply_spotlight_shortcut;
    std::function<void(App&)> hide_spotlight;
    std::function<void()> stop_search_worker;
    // Prepares (true) or destroys (false) the launcher window, without waiting.
    std::function<void(App&, bool on)> spawn_spotlight_window_task;
    // Takes a canonical shortcut text for the game-mode hotkey.
    std::function<void(const std::string&)> apply_fps_shortcut;
    // Rebuilds the tray menu and tooltip in the current language.
    std::function<void(App&)> refresh_tray_menu;
    // Tells the account's settings sync that the record changed (called
    // with the settings lock held by set_setting and set_number_setting).
    std::function<void(App&)> note_settings_changed;
};

}  // namespace dz
