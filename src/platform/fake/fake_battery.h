#pragma once
// A battery whose state the test sets.

#include "platform/battery.h"

namespace dz::fake {

class FakeBattery : public Battery {
public:
    BatteryState state;
    BatteryState read() override { return state; }
};

}  // namespace dz::fake
