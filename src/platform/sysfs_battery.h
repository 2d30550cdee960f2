#pragma once
// Battery status from the kernel's power-supply class folder.

#include "platform/battery.h"

#include <filesystem>

namespace dz {

// Reads <root>/<supply>/{type,scope,present,status,capacity,energy_*,charge_*}.
// System batteries only: peripherals (scope "Device", a mouse or a headset)
// are left out. Several batteries combine into one level by their stored
// energy (or charge) when each reports it, else by the mean of their levels.
class SysfsBattery : public Battery {
public:
    explicit SysfsBattery(std::filesystem::path root = "/sys/class/power_supply") : root_(std::move(root)) {}
    BatteryState read() override;

private:
    std::filesystem::path root_;
};

}  // namespace dz
