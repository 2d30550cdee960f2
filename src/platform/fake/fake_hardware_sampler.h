#pragma once
// Sensors whose readings the test scripts: each sample takes the next one
// (the last repeats), and the arguments of every call are kept.

#include "platform/hardware_sensors.h"

#include <deque>
#include <vector>

namespace dz::fake {

class FakeHardwareSampler : public HardwareSampler {
public:
    struct Call {
        bool temperature_metric;
        bool show_ram;
        uint32_t pid;
    };
    std::deque<HardwareReading> readings;
    std::vector<Call> calls;

    HardwareReading sample(bool temperature_metric, bool show_ram, uint32_t pid) override {
        calls.push_back({temperature_metric, show_ram, pid});
        if (readings.empty()) return {};
        HardwareReading r = readings.front();
        if (readings.size() > 1) readings.pop_front();
        return r;
    }
};

}  // namespace dz::fake
