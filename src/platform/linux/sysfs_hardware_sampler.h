#pragma once
// The sensors of a session read from the kernel's files: GPUs from
// <root>/sys/class/drm/card*/device (load from gpu_busy_percent, else from
// the game's DRM fdinfo engine time; video memory from mem_info_vram_*;
// temperature from the device's hwmon, with NVML as the fallback for Nvidia),
// the CPU from <root>/proc/stat and the RAM from <root>/proc/meminfo. Tests
// point the root at a fixture tree.

#include "platform/hardware_sensors.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dz {

// The NVIDIA Management Library's temperature of GPU 0, loaded at run time.
struct NvmlTemperature {
    // °C, or none when the call fails.
    std::function<std::optional<uint32_t>()> read;
};

// Loads the library by that name and initialises it; none when it is
// missing, incomplete or finds no GPU 0. The library stays loaded.
std::optional<NvmlTemperature> load_nvml(const char* library = "libnvidia-ml.so.1");

struct SensorOptions {
    std::filesystem::path root = "/";
    // Loads NVML; called only when an Nvidia GPU is present.
    std::function<std::optional<NvmlTemperature>()> nvml = [] { return load_nvml(); };
    // Monotonic nanoseconds, for the GPU load from engine time.
    std::function<int64_t()> now_ns;
};

struct GpuAdapter {
    std::filesystem::path device;  // the card's device folder
    std::string pci_slot;          // "0000:03:00.0"; what fdinfo's drm-pdev names
    uint64_t dedicated_video_memory = 0;  // bytes; 0 when not reported
    GpuVendor vendor = GpuVendor::Other;
};

class SysfsHardwareSampler : public HardwareSampler {
public:
    explicit SysfsHardwareSampler(SensorOptions options = {});
    HardwareReading sample(bool temperature_metric, bool show_ram, uint32_t pid) override;

    const std::vector<GpuAdapter>& adapters() const { return adapters_; }

private:
    struct CpuTimes {
        uint64_t idle = 0, total = 0;
    };
    struct EngineTime {
        int64_t at_ns = 0;
        uint64_t busy_ns = 0;
    };

    SensorOptions options_;
    std::vector<GpuAdapter> adapters_;
    std::optional<NvmlTemperature> nvml_;
    std::optional<CpuTimes> previous_cpu_;
    // The game's 3D engine time per adapter at the last sample.
    std::vector<std::pair<std::string, EngineTime>> previous_engine_;
    uint32_t engine_pid_ = 0;
};

HardwareSamplerOpener sysfs_hardware_sampler_opener(std::filesystem::path root = "/");

}  // namespace dz
