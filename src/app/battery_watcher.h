#pragma once
// The battery watcher: the program looks at the battery every 20 s (a
// timer of the main loop) and sends `battery_changed` to the morvek page
// only when the reading changed, so the page's script does not wake to ask
// while nothing moves.

#include "core/app.h"
#include "platform/battery.h"

#include <chrono>
#include <optional>

namespace dz {

inline constexpr std::chrono::milliseconds kBatteryPollInterval{20000};

struct BatteryWatcher {
    std::optional<BatteryState> last;  // unset until the first look
};

// One look: on the first, and whenever the reading differs from the last
// one, emits `battery_changed` (a BatteryState) to main. True when it did.
bool battery_tick(App& app, Battery& battery, BatteryWatcher& w);

}  // namespace dz
