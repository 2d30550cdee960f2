#pragma once
// Process-wide values that the desktop watchers publish and the window
// commands read. Each lives in App::states under its own type; a command
// that finds one unregistered answers as if no watcher had run yet.

#include "core/shell_api.h"
#include "core/state_registry.h"
#include "util/guarded.h"
#include "util/json.h"

#include <optional>
#include <string>
#include <vector>

namespace dz {

// The morvek page's interactive rectangles [x, y, width, height], physical
// pixels relative to main's top-left corner. Replaced whole by set_hot; by
// the page's convention the first one is the pill or the panel.
struct HotRects {
    Guarded<std::vector<Rect>> rects;
};

// What the foreground window is relative to main's monitor.
struct ForegroundState {
    bool over_app = false;
    bool browser = false;
    bool maximized = false;
    bool operator==(const ForegroundState&) const = default;
};

// Keys in the record's order: overApp, browser, maximized.
inline Json foreground_state_to_json(const ForegroundState& s) {
    Json out = Json::object();
    out["overApp"] = s.over_app;
    out["browser"] = s.browser;
    out["maximized"] = s.maximized;
    return out;
}

// The foreground watcher's last state.
struct ForegroundSnapshot {
    Guarded<ForegroundState> state;
};

// Compact JSON of the last screen-recording verdict; empty until the
// detector's first emit.
struct RecordingSnapshot {
    Guarded<std::string> json;
};

// A settings tab or sign-in mode waiting for its page to load and take it.
struct PendingSettingsTab {
    Guarded<std::optional<std::string>> value;
};
struct PendingLoginMode {
    Guarded<std::optional<std::string>> value;
};
// The day the next add-event page preselects.
struct PendingEventDate {
    Guarded<std::optional<std::string>> value;
};

// Registers the objects above, all empty. Called once at start-up.
inline void register_desktop_state(StateRegistry& states) {
    states.manage(std::make_unique<HotRects>());
    states.manage(std::make_unique<ForegroundSnapshot>());
    states.manage(std::make_unique<RecordingSnapshot>());
    states.manage(std::make_unique<PendingSettingsTab>());
    states.manage(std::make_unique<PendingLoginMode>());
    states.manage(std::make_unique<PendingEventDate>());
}

}  // namespace dz
