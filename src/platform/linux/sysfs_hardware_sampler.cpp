/*
 * Samples RAM, CPU and GPU load, GPU temperature and video memory from /proc and /sys under a
 * configurable root. The adapter list is built once at construction from the numbered DRM cards.
 * Each sample() reads the game's per-client engine time from its fdinfo files and keeps it with a
 * timestamp in previous_engine_, and the difference since the last call becomes a load percentage;
 * previous_cpu_ works the same way for /proc/stat. NVML is loaded only when an NVIDIA adapter
 * exists, and it serves only as a temperature fallback.
 */
#include "platform/linux/sysfs_hardware_sampler.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

namespace dz {

namespace fs = std::filesystem;

namespace {

// Below 512 MiB (512 << 20 bytes) an adapter's video memory is not reported, so vram_total and
// vram_used stay empty.
constexpr uint64_t kMinVideoMemory = 512ull << 20;

// A small kernel file; none when it cannot be read.
std::optional<std::string> read_small(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string s;
    char buf[4096];
    while (s.size() < (1u << 16) && in.read(buf, sizeof buf).gcount() > 0) s.append(buf, static_cast<size_t>(in.gcount()));
    // Hitting end of file is normal here. Only a stream error counts as failure.
    if (in.bad()) return std::nullopt;
    return s;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// A whole unsigned number, nothing else; base 16 takes a "0x" first.
std::optional<uint64_t> parse_u64(std::string_view s, int base = 10) {
    s = trim(s);
    if (base == 16 && (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0)) s.remove_prefix(2);
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The whole text must be the number. "12 kB" and "-1" are refused, and so is an empty string.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<int64_t> parse_i64(std::string_view s) {
    s = trim(s);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<uint64_t> read_u64(const fs::path& p, int base = 10) {
    auto s = read_small(p);
    return s ? parse_u64(*s, base) : std::nullopt;
}

// The value of "key=value" or "key: value" lines.
std::optional<std::string> field(std::string_view text, std::string_view key, char sep) {
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        // The key must be followed directly by sep, so "MemTotal:" matches the key MemTotal but
        // "MemTotalX:" does not.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == sep)
            return std::string(trim(line.substr(key.size() + 1)));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return std::nullopt;
}

// Entries of a folder whose names start with `prefix` followed by digits,
// in number order.
std::vector<fs::path> numbered(const fs::path& dir, std::string_view prefix) {
    std::vector<std::pair<uint64_t, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        auto n = parse_u64(std::string_view(name).substr(prefix.size()));
        // Only digits may follow the prefix. "card0" and "card1" are kept, while connector entries
        // such as "card0-HDMI-A-1" are skipped.
        if (n && name.size() > prefix.size() && name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
            found.emplace_back(*n, it->path());
    }
    // Sorting by number puts card10 after card2, which a text sort would not do.
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

std::vector<GpuAdapter> list_adapters(const fs::path& root) {
    std::vector<GpuAdapter> out;
    std::set<std::string> seen;
    for (const fs::path& card : numbered(root / "sys/class/drm", "card")) {
        fs::path device = card / "device";
        // Only PCI graphics devices; firmware frame buffers and virtual
        // cards have no vendor and no sensors.
        auto vendor = read_u64(device / "vendor", 16);
        auto uevent = read_small(device / "uevent");
        auto slot = uevent ? field(*uevent, "PCI_SLOT_NAME", '=') : std::nullopt;
        // A vendor id wider than 16 bits is refused. The seen set keeps each PCI slot once when
        // several cards point to the same device.
        if (!vendor || *vendor > 0xFFFF || !slot || !seen.insert(*slot).second) continue;
        GpuAdapter a;
        a.device = device;
        a.pci_slot = *slot;
        a.vendor = gpu_vendor(static_cast<uint32_t>(*vendor));
        // An adapter without this file gets 0, which largest() ranks lowest and which keeps its
        // video memory unreported.
        a.dedicated_video_memory = read_u64(device / "mem_info_vram_total").value_or(0);
        out.push_back(std::move(a));
    }
    return out;
}

// The game's 3D engine time in nanoseconds per adapter (PCI slot), from the
// fdinfo of its DRM files; each DRM client once.
std::map<std::string, uint64_t> game_engine_time(const fs::path& root, uint32_t pid) {
    std::map<std::string, uint64_t> busy;
    std::set<std::pair<std::string, std::string>> clients;
    fs::path dir = root / "proc" / std::to_string(pid) / "fdinfo";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto text = read_small(it->path());
        if (!text) continue;
        auto pdev = field(*text, "drm-pdev", ':');
        auto id = field(*text, "drm-client-id", ':');
        // Several file descriptors of one DRM client report the same counters. Counting each
        // (pdev, client id) pair once keeps duplicated descriptors from doubling the time.
        if (!pdev || !id || !clients.emplace(*pdev, *id).second) continue;
        // The 3D engine: "render" on Intel, "gfx" on AMD.
        for (const char* key : {"drm-engine-render", "drm-engine-gfx"}) {
            auto v = field(*text, key, ':');
            // The value must end in " ns", for example "123456789 ns". Values in other units are
            // ignored.
            if (!v || v->size() < 3 || v->substr(v->size() - 3) != " ns") continue;
            if (auto ns = parse_u64(std::string_view(*v).substr(0, v->size() - 3))) busy[*pdev] += *ns;
        }
    }
    return busy;
}

std::optional<float> read_gpu_temp(const fs::path& device) {
    for (const fs::path& hw : numbered(device / "hwmon", "hwmon")) {
        auto s = read_small(hw / "temp1_input");
        if (!s) continue;
        auto milli = parse_i64(*s);
        if (!milli) continue;
        // Kernel temperatures are in millidegrees: 45000 becomes 45.0.
        float t = static_cast<float>(*milli) / 1000.0f;  // millidegrees
        // Only the first hwmon with a readable number counts. A value outside 1 to 125 gives none,
        // and later hwmons are not tried.
        if (t >= 1.0f && t <= 125.0f) return t;
        return std::nullopt;
    }
    return std::nullopt;
}

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::optional<NvmlTemperature> load_nvml(const char* library) {
    // RTLD_NOW resolves every symbol at load time. RTLD_LOCAL keeps the library's symbols out of
    // the global namespace.
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::nullopt;
    using Init = int (*)();
    using ByIndex = int (*)(unsigned, void**);
    using Temperature = int (*)(void*, int, unsigned*);
    auto init = reinterpret_cast<Init>(dlsym(lib, "nvmlInit_v2"));
    auto by_index = reinterpret_cast<ByIndex>(dlsym(lib, "nvmlDeviceGetHandleByIndex_v2"));
    auto temperature = reinterpret_cast<Temperature>(dlsym(lib, "nvmlDeviceGetTemperature"));
    void* device = nullptr;
    // Only the first device, at index 0, is used. Any missing symbol or nonzero status gives none.
    if (!init || !by_index || !temperature || init() != 0 || by_index(0, &device) != 0 || !device) return std::nullopt;
    return NvmlTemperature{[temperature, device]() -> std::optional<uint32_t> {
        unsigned v = 0;
        if (temperature(device, 0, &v) != 0) return std::nullopt;  // sensor 0: the GPU
        return v;
    }};
}

SysfsHardwareSampler::SysfsHardwareSampler(SensorOptions options) : options_(std::move(options)) {
    // A test can supply its own clock. Otherwise the monotonic clock is used.
    if (!options_.now_ns) options_.now_ns = monotonic_ns;
    adapters_ = list_adapters(options_.root);
    bool nvidia = std::any_of(adapters_.begin(), adapters_.end(), [](const GpuAdapter& a) { return a.vendor == GpuVendor::Nvidia; });
    // NVML is loaded only when options_.nvml is set and an NVIDIA adapter was found.
    if (nvidia && options_.nvml) nvml_ = options_.nvml();
}

HardwareReading SysfsHardwareSampler::sample(bool temperature_metric, bool show_ram, uint32_t pid) {
    HardwareReading r;
    const fs::path& root = options_.root;

    if (show_ram) {
        auto info = read_small(root / "proc/meminfo");
        auto kb = [&](const char* key) -> std::optional<uint64_t> {
            auto v = info ? field(*info, key, ':') : std::nullopt;
            if (!v || v->size() < 3 || v->substr(v->size() - 3) != " kB") return std::nullopt;
            return parse_u64(std::string_view(*v).substr(0, v->size() - 3));
        };
        auto total = kb("MemTotal"), available = kb("MemAvailable");
        // Usage is the share that is not available. MemTotal 16000000 kB with MemAvailable 4000000
        // kB gives 75%.
        if (total && available && *total > 0 && *available <= *total)
            r.ram_usage = static_cast<float>((1.0 - static_cast<double>(*available) / static_cast<double>(*total)) * 100.0);
    }

    // CPU: jiffies since boot; idle counts the time waiting for I/O too.
    if (auto stat = read_small(root / "proc/stat"); stat && stat->rfind("cpu ", 0) == 0) {
        // Only the first line, the total over all CPUs, is read, without its "cpu " label.
        std::istringstream line(stat->substr(4, stat->find('\n') - 4));
        std::vector<uint64_t> v;
        std::string word;
        bool good = true;
        // At most eight fields are taken. Later fields are not summed, and one unparsable field
        // drops the whole reading.
        while (line >> word && v.size() < 8) {
            auto n = parse_u64(word);
            if (!n) good = false;
            v.push_back(n.value_or(0));
        }
        if (good && v.size() >= 4) {
            CpuTimes now;
            for (uint64_t x : v) now.total += x;
            now.idle = v[3] + (v.size() > 4 ? v[4] : 0);
            // The first call only records a baseline, so usage appears from the second sample on.
            // If total grew by 1000 and idle by 250, usage is 75%.
            if (previous_cpu_ && now.total > previous_cpu_->total) {
                double idle = now.idle >= previous_cpu_->idle ? static_cast<double>(now.idle - previous_cpu_->idle) : 0.0;
                double usage = (1.0 - idle / static_cast<double>(now.total - previous_cpu_->total)) * 100.0;
                r.cpu_usage = static_cast<float>(std::clamp(usage, 0.0, 100.0));
            }
            previous_cpu_ = now;
        }
    }

    // The game's engine time per adapter, and its change since the last sample.
    std::map<std::string, uint64_t> engine = game_engine_time(root, pid);
    const int64_t now_ns = options_.now_ns();
    // When the game's pid changes, the old counts are dropped so no difference is taken across two
    // processes.
    if (engine_pid_ != pid) previous_engine_.clear();
    engine_pid_ = pid;
    auto engine_load = [&](const std::string& slot) -> std::optional<float> {
        auto cur = engine.find(slot);
        if (cur == engine.end()) return std::nullopt;
        for (const auto& [s, before] : previous_engine_) {
            // Counters that went backwards, or no time passing, give no load. 50 ms of engine time
            // over 100 ms of elapsed time gives 50%.
            if (s != slot || now_ns <= before.at_ns || cur->second < before.busy_ns) continue;
            double load = static_cast<double>(cur->second - before.busy_ns) / static_cast<double>(now_ns - before.at_ns) * 100.0;
            return static_cast<float>(std::min(load, 100.0));
        }
        return std::nullopt;
    };

    // The adapter: the one the game renders on, else the largest of those
    // that report a load, else the largest.
    const GpuAdapter* chosen = nullptr;
    uint64_t most_busy = 0;
    for (const GpuAdapter& a : adapters_) {
        auto e = engine.find(a.pci_slot);
        // The comparison uses the game's total engine time since its clients opened, not the
        // change since the last sample.
        if (e != engine.end() && e->second > most_busy) {
            most_busy = e->second;
            chosen = &a;
        }
    }
    std::map<const GpuAdapter*, float> busy_percent;
    for (const GpuAdapter& a : adapters_) {
        // A kernel-reported busy percentage above 100 is ignored.
        if (auto v = read_u64(a.device / "gpu_busy_percent"); v && *v <= 100) busy_percent[&a] = static_cast<float>(*v);
    }
    auto largest = [&](bool only_with_load) {
        const GpuAdapter* best = nullptr;
        for (const GpuAdapter& a : adapters_) {
            if (only_with_load && !busy_percent.count(&a)) continue;
            // With >=, the last of several adapters with equal memory wins.
            if (!best || a.dedicated_video_memory >= best->dedicated_video_memory) best = &a;
        }
        return best;
    };
    if (!chosen) chosen = largest(true);
    if (!chosen) chosen = largest(false);

    if (chosen) {
        // The kernel's busy percentage is preferred. The game's engine load is used only where the
        // adapter does not report one.
        if (auto b = busy_percent.find(chosen); b != busy_percent.end()) r.gpu_usage = b->second;
        else r.gpu_usage = engine_load(chosen->pci_slot);

        if (temperature_metric) {
            r.gpu_temp = read_gpu_temp(chosen->device);
            // hwmon comes first. The NVML reading is used only for an NVIDIA adapter, and only
            // inside the same 1 to 125 range.
            if (!r.gpu_temp && chosen->vendor == GpuVendor::Nvidia && nvml_) {
                if (auto t = nvml_->read(); t && *t >= 1 && *t <= 125) r.gpu_temp = static_cast<float>(*t);
            }
        }
        if (chosen->dedicated_video_memory >= kMinVideoMemory) {
            r.vram_total = chosen->dedicated_video_memory;
            // vram_used may be none while vram_total is set.
            r.vram_used = read_u64(chosen->device / "mem_info_vram_used");
        }
    }

    previous_engine_.clear();
    // Every slot is stored, not only the chosen one, so the next sample has a baseline even if it
    // picks another adapter.
    for (const auto& [slot, ns] : engine) previous_engine_.push_back({slot, EngineTime{now_ns, ns}});
    return r;
}

HardwareSamplerOpener sysfs_hardware_sampler_opener(fs::path root) {
    // Each call builds a new sampler with a fresh adapter list and no previous CPU or engine
    // counts.
    return [root] {
        SensorOptions o;
        o.root = root;
        return std::unique_ptr<HardwareSampler>(new SysfsHardwareSampler(std::move(o)));
    };
}

}  // namespace dz
