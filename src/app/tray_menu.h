#pragma once
// The tray icon's menu, its rebuild after a change of language, the
// handler of its items and the quit flow.

#include "core/app.h"
#include "shell/tray_api.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dz {

inline constexpr const char* kTrayIconId = "devoduzor";
inline constexpr const char* kTrayTooltipKey = "DevoduZor — área de transferência";
// Between morvek_explode and the exit, for the page's farewell animation.
inline constexpr std::chrono::milliseconds kFarewellDelay{1500};

// The longest the quit waits for the morvek page to write what it holds.
inline constexpr std::chrono::milliseconds kPageSaveLimit{10000};

// Set by the first click on the quit item or the first quit_app; never cleared.
std::atomic<bool>& quit_requested();

struct TrayDeps {
    // Runs `fn` once `delay` has passed, off the calling thread. The
    // default is a detached thread that sleeps.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> run_later;
    // Shows or hides the launcher; nothing when empty.
    std::function<void(App&)> toggle_spotlight;
};

// The six entries (five items and a separator before quit), in the current
// language. The tray-menu watcher knows items by position: the last is quit
// and the third from the end is about, so the order must not change.
std::vector<TrayMenuItem> build_tray_menu(App& app);

// translate of the tooltip key.
std::string tray_tooltip();

// Brings the icon's menu and tooltip to the current language; every failure
// is ignored, and the tooltip changes even when the menu could not.
void refresh_tray_menu(App& app);

// Runs the clicked item's action; an unknown id does nothing.
void on_tray_menu_event(App& app, const std::string& id, const TrayDeps& deps = {});

// The orderly quit, the quit item's and the end of a session's: the morvek
// page, once it has started, is told save_before_quit and writes its open
// note and every save it holds, then answers with page_saved_for_quit
// (the quit goes on without the answer after kPageSaveLimit); with
// `farewell`, a shown morvek plays morvek_explode for kFarewellDelay. The
// event loop ends once both are over. A second call does nothing.
void quit_app(App& app, const TrayDeps& deps, bool farewell);

// The morvek page's answer to save_before_quit.
void page_saved_for_quit(App& app);

}  // namespace dz
