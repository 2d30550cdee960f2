#pragma once
// The battery's presence, level and charging state.

#include "util/json.h"

#include <cstdint>

namespace dz {

// The reply of get_battery.
struct BatteryState {
    bool present = false;  // a battery is there and its level is known
    uint32_t percent = 0;  // 0 to 100
    bool charging = false;
};

Json battery_state_to_json(const BatteryState& b);

class Battery {
public:
    virtual ~Battery() = default;
    // Never fails: a status that cannot be read reads as no battery.
    virtual BatteryState read() = 0;
};

}  // namespace dz
