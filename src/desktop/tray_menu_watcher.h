#pragma once
// The tray-menu watcher: while the eyes are shown, whether a popup menu is
// open on the screen (`menu_open`) and which item of the program's own tray
// menu is under the cursor (`tray_hover`). It looks when a top-level window
// or the tray's menu changes, or every 80 ms where it cannot wait for those.

#include "core/app.h"
#include "core/watcher_clock.h"
#include "platform/popup_menus.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dz {

class TrayApi;

inline constexpr std::chrono::milliseconds kTrayMenuPollInterval{80};
// While the eyes are shown and the screen can be waited on, the longest
// wait between two looks.
inline constexpr std::chrono::milliseconds kTrayMenuRestGuard{2000};
// With the eyes hidden nothing is read; the thread waits for them to be
// shown, looking again at this pace in case a wake-up went astray.
inline constexpr std::chrono::milliseconds kTrayMenuIdleHeartbeat{2000};
inline constexpr int kMaxMenuWidth = 900;
inline constexpr int kMaxMenuHeight = 1400;

// Whether a window counts as an open menu: of a menu type, 1 to 900 px wide
// and 1 to 1,400 px high.
bool popup_counts(const PopupWindow& w);

// "quit" on the last item, "about" on the third from last, else "". Needs
// a menu of at least three items.
std::string tray_item_for(int hovered, int length);

struct TrayMenuWatcher {
    bool open = false;  // last emitted
    std::string item;   // last emitted
};

struct TrayMenuInputs {
    bool eyes_active = false;
    std::vector<PopupWindow> popups;
    // The program's own tray menu, as the tray reports it.
    bool own_menu_open = false;
    int hovered = -1;
    int length = 0;
};

struct TrayMenuActions {
    std::optional<bool> menu_open;
    std::optional<std::string> hover;
};

TrayMenuActions tray_menu_step(TrayMenuWatcher& w, const TrayMenuInputs& in);

// One tick: reads the screen only while the eyes are shown, then emits the
// changes to main. True when the eyes were shown.
bool tray_menu_tick(App& app, PopupMenuProbe& probe, TrayApi* tray, TrayMenuWatcher& w);

[[noreturn]] void watch_tray_menu(App& app, PopupMenuProbe& probe, const WatcherClock& clock = {});

}  // namespace dz
