/*
 * Compares each battery reading with the last one kept and emits battery_changed to main only when
 * presence, percent or charging differ.
 */
#include "app/battery_watcher.h"

namespace dz {

bool battery_tick(App& app, Battery& battery, BatteryWatcher& w) {
    BatteryState now = battery.read();
    if (w.last && w.last->present == now.present && w.last->percent == now.percent &&
        w.last->charging == now.charging)
        return false;
    w.last = now;
    app.shell.emit_to("main", "battery_changed", battery_state_to_json(now));
    return true;
}

}  // namespace dz
