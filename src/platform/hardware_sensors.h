#pragma once
// The load of the machine beside a game: the GPU the game uses (load,
// temperature, video memory), the CPU and the RAM. Every reading may be
// missing; a missing source leaves its reading absent and the rest goes on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace dz {

enum class GpuVendor { Nvidia, Amd, Intel, Other };

// From the PCI vendor id.
GpuVendor gpu_vendor(uint32_t pci_vendor);

struct HardwareReading {
    std::optional<float> gpu_temp;    // °C
    std::optional<float> gpu_usage;   // percent, 0 to 100
    std::optional<float> cpu_usage;   // percent
    std::optional<float> ram_usage;   // percent
    std::optional<uint64_t> vram_used;   // bytes
    std::optional<uint64_t> vram_total;  // bytes
};

// One session's sensors, opened once and sampled at most once a second on
// the session's thread.
class HardwareSampler {
public:
    virtual ~HardwareSampler() = default;
    // `temperature_metric`: the HUD shows the temperature (only then is it
    // read); `show_ram`: the RAM is shown (only then is it read); `pid`: the
    // game, whose GPU is the one reported.
    virtual HardwareReading sample(bool temperature_metric, bool show_ram, uint32_t pid) = 0;
};

// Makes the sensors of a new session; never fails.
using HardwareSamplerOpener = std::function<std::unique_ptr<HardwareSampler>()>;

inline HardwareReading sample_hardware(HardwareSampler& s, bool temperature_metric, bool show_ram, uint32_t pid) {
    return s.sample(temperature_metric, show_ram, pid);
}

inline void close_hardware_sampler(std::unique_ptr<HardwareSampler>& s) { s.reset(); }

}  // namespace dz
