// The sensors over fixture trees of /proc and /sys: an AMD card, an Intel
// integrated GPU measured through the game's fdinfo, a hybrid laptop, no GPU,
// an Nvidia card with and without NVML, and files that vanish or hold garbage.

#include "platform/linux/sysfs_hardware_sampler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace dz {
namespace {

namespace fs = std::filesystem;

// The pid whose /proc/<pid>/fdinfo the fixtures write and the samples ask about.
constexpr uint32_t kGame = 4242;
constexpr uint64_t GiB = 1ull << 30;

// Distinct card numbers let several adapters share one fixture tree.
const char* kAmd = "sys/class/drm/card1/device/";
const char* kIntel = "sys/class/drm/card0/device/";
const char* kNvidia = "sys/class/drm/card2/device/";

// Fixture root under the system temp folder, removed with everything in it when the Tree goes out
// of scope.
struct Tree {
    fs::path root;
    Tree() {
        std::string t = (fs::temp_directory_path() / "dz-sensors-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why it is given the string's writable
        // buffer.
        root = mkdtemp(t.data());
    }
    ~Tree() { fs::remove_all(root); }
    // Creates missing parent folders. The ofstream truncates, so putting again replaces the file,
    // which tests use to change a reading between samples.
    void put(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
    void drop(const std::string& rel) { fs::remove(root / rel); }

    void amd() {
        put(std::string(kAmd) + "vendor", "0x1002\n");
        put(std::string(kAmd) + "uevent", "DRIVER=amdgpu\nPCI_CLASS=30000\nPCI_SLOT_NAME=0000:03:00.0\n");
        put(std::string(kAmd) + "gpu_busy_percent", "37\n");
        put(std::string(kAmd) + "mem_info_vram_total", std::to_string(8 * GiB) + "\n");
        put(std::string(kAmd) + "mem_info_vram_used", std::to_string(GiB) + "\n");
        // Millidegrees: 65000 is read as 65.0.
        put(std::string(kAmd) + "hwmon/hwmon4/temp1_input", "65000\n");
        // A dashed connector name under drm must not count as a card; only one adapter is
        // expected.
        put("sys/class/drm/card1-DP-1/status", "connected\n");  // a connector, not a card
    }
    // No busy percentage, VRAM files or hwmon, like the integrated GPU the tests expect.
    void intel() {
        put(std::string(kIntel) + "vendor", "0x8086\n");
        put(std::string(kIntel) + "uevent", "DRIVER=i915\nPCI_SLOT_NAME=0000:00:02.0\n");
    }
    void nvidia() {
        put(std::string(kNvidia) + "vendor", "0x10de\n");
        put(std::string(kNvidia) + "uevent", "DRIVER=nvidia\nPCI_SLOT_NAME=0000:01:00.0\n");
    }
    // The game's DRM client on an adapter, with its 3D engine time.
    void engine(const std::string& fd, const std::string& slot, const std::string& key, uint64_t ns,
                std::string client = "") {
        // Without an explicit client id the fd number is used, so passing the same id twice models
        // one client seen through two files.
        if (client.empty()) client = fd;
        // drm-pdev ties the client to an adapter by its PCI slot, and the engine time ends in "
        // ns".
        put("proc/" + std::to_string(kGame) + "/fdinfo/" + fd,
            "pos:\t0\nflags:\t02100002\ndrm-driver:\tx\ndrm-pdev:\t" + slot + "\ndrm-client-id:\t" + client + "\n" + key + ":\t" +
                std::to_string(ns) + " ns\n");
    }
    void cpu(uint64_t user, uint64_t idle, uint64_t iowait = 0) {
        // Fields after "cpu": user, nice 0, system 100, idle, iowait, then zeros; per-CPU and intr
        // lines follow.
        put("proc/stat", "cpu  " + std::to_string(user) + " 0 100 " + std::to_string(idle) + " " + std::to_string(iowait) +
                             " 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1\n");
    }
    void memory(uint64_t total_kb, uint64_t available_kb) {
        // MemFree is a decoy: the load comes from MemAvailable.
        put("proc/meminfo", "MemTotal:       " + std::to_string(total_kb) + " kB\nMemFree:  1 kB\nMemAvailable:   " +
                                std::to_string(available_kb) + " kB\n");
    }
};

struct Clock {
    // Tests move the time by hand; the sampler reads it through now_ns.
    int64_t ns = 10'000'000'000;
};

// The clock is captured by reference, so c must outlive the sampler.
std::unique_ptr<SysfsHardwareSampler> open(Tree& t, Clock& c, std::optional<uint32_t> nvml_temp = std::nullopt,
                                           bool nvml_present = false) {
    SensorOptions o;
    o.root = t.root;
    o.now_ns = [&c] { return c.ns; };
    // Without NVML the loader gives nothing; otherwise each temperature read returns nvml_temp.
    o.nvml = [=]() -> std::optional<NvmlTemperature> {
        if (!nvml_present) return std::nullopt;
        return NvmlTemperature{[=] { return nvml_temp; }};
    };
    return std::make_unique<SysfsHardwareSampler>(o);
}

TEST(HardwareSensors, VendorIds) {
    std::map<uint32_t, GpuVendor> cases{{0x10DE, GpuVendor::Nvidia}, {0x1002, GpuVendor::Amd}, {0x1022, GpuVendor::Amd},
                                        {0x8086, GpuVendor::Intel}, {0x1414, GpuVendor::Other}, {0, GpuVendor::Other}};
    for (auto [id, v] : cases) EXPECT_EQ(gpu_vendor(id), v) << id;
}

TEST(HardwareSensors, AmdCard) {
    Tree t;
    Clock c;
    t.amd();
    t.cpu(1000, 9000);
    // (16,000,000 - 4,000,000) / 16,000,000 gives 75 percent.
    t.memory(16'000'000, 4'000'000);
    auto s = open(t, c);
    ASSERT_EQ(s->adapters().size(), 1u);
    EXPECT_EQ(s->adapters()[0].pci_slot, "0000:03:00.0");

    HardwareReading r = s->sample(true, true, kGame);
    EXPECT_EQ(r.gpu_usage, 37.0f);
    EXPECT_EQ(r.gpu_temp, 65.0f);
    EXPECT_EQ(r.vram_total, 8 * GiB);
    EXPECT_EQ(r.vram_used, GiB);
    EXPECT_EQ(r.ram_usage, 75.0f);
    EXPECT_EQ(r.cpu_usage, std::nullopt);  // the first sample has nothing to compare with

    t.cpu(1300, 9100);  // 400 jiffies more, 100 of them idle
    r = s->sample(false, false, kGame);
    // Total grows 10,100 to 10,500 and idle 9,000 to 9,100: (400 - 100) / 400 is 75.
    EXPECT_EQ(r.cpu_usage, 75.0f);
    EXPECT_EQ(r.gpu_temp, std::nullopt);  // the HUD shows the load, not the temperature
    EXPECT_EQ(r.ram_usage, std::nullopt);  // RAM not shown
    EXPECT_EQ(r.gpu_usage, 37.0f);
}

TEST(HardwareSensors, CpuLoad) {
    struct Case {
        const char* name;
        std::string first, second;
        std::optional<float> usage;
    } cases[] = {
        {"i/o wait counts as idle", "cpu  100 0 100 700 100 0 0 0 0 0\n", "cpu  200 0 100 800 200 0 0 0 0 0\n", 33.333336f},
        {"idle going back counts as none", "cpu  100 0 100 700 0 0 0 0\n", "cpu  500 0 100 600 0 0 0 0\n", 100.0f},
        {"a total that did not grow", "cpu  100 0 100 700\n", "cpu  100 0 100 700\n", std::nullopt},
        {"garbage", "cpu  100 0 100 700\n", "cpu  1x 0 100 900\n", std::nullopt},
        {"too few fields", "cpu  100 0 100 700\n", "cpu  200 0\n", std::nullopt},
        {"another first line", "cpu  100 0 100 700\n", "intr 5\ncpu  200 0 100 700\n", std::nullopt},
    };
    // A fresh tree and sampler per case; the first sample only primes the previous counters.
    for (const Case& cs : cases) {
        Tree t;
        Clock c;
        t.put("proc/stat", cs.first);
        auto s = open(t, c);
        s->sample(false, false, kGame);
        t.put("proc/stat", cs.second);
        auto got = s->sample(false, false, kGame).cpu_usage;
        if (cs.usage) {
            ASSERT_TRUE(got) << cs.name;
            EXPECT_FLOAT_EQ(*got, *cs.usage) << cs.name;
        } else {
            EXPECT_EQ(got, std::nullopt) << cs.name;
        }
    }
}

// Intel integrated graphics report no busy percentage: the load is the
// game's render engine time over the wall time between two samples.
TEST(HardwareSensors, IntelLoadFromTheGamesEngineTime) {
    Tree t;
    Clock c;
    t.intel();
    t.engine("7", "0000:00:02.0", "drm-engine-render", 1'000'000'000);
    // Counted once: adding both files would turn the 50 percent below into 100.
    t.engine("8", "0000:00:02.0", "drm-engine-render", 1'000'000'000, "7");  // the same client again
    t.put("proc/" + std::to_string(kGame) + "/fdinfo/3", "pos:\t0\nflags:\t0100002\n");  // not a DRM file
    auto s = open(t, c);
    HardwareReading r = s->sample(true, false, kGame);
    EXPECT_EQ(r.gpu_usage, std::nullopt);
    EXPECT_EQ(r.gpu_temp, std::nullopt);    // no hwmon on an integrated GPU
    EXPECT_EQ(r.vram_total, std::nullopt);  // no dedicated memory
    EXPECT_EQ(r.vram_used, std::nullopt);

    // 0.5 s of engine time over 1 s of wall time.
    c.ns += 1'000'000'000;
    t.engine("7", "0000:00:02.0", "drm-engine-render", 1'500'000'000);
    t.engine("8", "0000:00:02.0", "drm-engine-render", 1'500'000'000, "7");
    r = s->sample(true, false, kGame);
    EXPECT_EQ(r.gpu_usage, 50.0f);

    // 1 s of engine time in 0.5 s of wall time is held at 100.
    c.ns += 500'000'000;
    t.engine("7", "0000:00:02.0", "drm-engine-render", 2'500'000'000);  // more than the wall time
    t.engine("8", "0000:00:02.0", "drm-engine-render", 2'500'000'000, "7");
    EXPECT_EQ(s->sample(true, false, kGame).gpu_usage, 100.0f);

    c.ns += 1'000'000'000;
    // An engine time lower than the last one gives no reading rather than a negative load.
    t.engine("7", "0000:00:02.0", "drm-engine-render", 100);  // the client was replaced
    t.drop("proc/" + std::to_string(kGame) + "/fdinfo/8");
    EXPECT_EQ(s->sample(true, false, kGame).gpu_usage, std::nullopt);

    // Another process has no previous sample to compare with.
    c.ns += 1'000'000'000;
    EXPECT_EQ(s->sample(true, false, kGame + 1).gpu_usage, std::nullopt);
}

TEST(HardwareSensors, WhichGpuIsTheGames) {
    struct Case {
        const char* name;
        bool amd_engine, intel_engine;
        bool amd_busy, intel_busy;
        // Only the AMD card has VRAM files, so vram_total shows which card was chosen.
        std::optional<uint64_t> vram_total;  // tells the chosen card: AMD's or none
    } cases[] = {
        {"the game renders on the AMD card", true, false, true, true, 8 * GiB},
        {"the game renders on the Intel GPU", false, true, true, false, std::nullopt},
        {"the game renders more on the AMD card", true, true, false, false, 8 * GiB},
        {"no engine data: the card that reports a load", false, false, true, false, 8 * GiB},
        {"no engine data: the only card that reports a load, though smaller", false, false, false, true, std::nullopt},
        {"nothing at all: the card with the most memory", false, false, false, false, 8 * GiB},
    };
    for (const Case& cs : cases) {
        Tree t;
        Clock c;
        t.intel();
        t.amd();
        if (!cs.amd_busy) t.drop(std::string(kAmd) + "gpu_busy_percent");
        if (cs.amd_engine) t.engine("5", "0000:03:00.0", "drm-engine-gfx", 900);
        if (cs.intel_busy) t.put(std::string(kIntel) + "gpu_busy_percent", "12\n");
        // With both engines present, AMD's 900 ns beats Intel's 800 ns.
        if (cs.intel_engine) t.engine("6", "0000:00:02.0", "drm-engine-render", cs.amd_engine ? 800 : 900);
        auto s = open(t, c);
        EXPECT_EQ(s->sample(false, false, kGame).vram_total, cs.vram_total) << cs.name;
    }
}

TEST(HardwareSensors, NoGpu) {
    Tree t;
    Clock c;
    // A connector name and a device without a vendor file: neither is an adapter.
    t.put("sys/class/drm/card0-Virtual-1/status", "connected\n");
    t.put("sys/class/drm/card0/device/uevent", "DRIVER=simple-framebuffer\n");  // no PCI vendor
    t.cpu(10, 10);
    // 500 of 1000 kB available gives 50 percent.
    t.memory(1000, 500);
    auto s = open(t, c);
    EXPECT_TRUE(s->adapters().empty());
    HardwareReading r = s->sample(true, true, kGame);
    EXPECT_EQ(r.gpu_usage, std::nullopt);
    EXPECT_EQ(r.gpu_temp, std::nullopt);
    EXPECT_EQ(r.vram_total, std::nullopt);
    EXPECT_EQ(r.ram_usage, 50.0f);
}

TEST(HardwareSensors, NvidiaTemperature) {
    struct Case {
        const char* name;
        bool nvml;
        std::optional<uint32_t> nvml_temp;
        std::optional<std::string> hwmon;
        std::optional<float> want;
    } cases[] = {
        {"NVML absent", false, std::nullopt, std::nullopt, std::nullopt},
        {"NVML answers", true, 71u, std::nullopt, 71.0f},
        {"NVML answers 0", true, 0u, std::nullopt, std::nullopt},
        {"NVML answers nonsense", true, 200u, std::nullopt, std::nullopt},
        {"NVML fails", true, std::nullopt, std::nullopt, std::nullopt},
        {"hwmon first", true, 71u, "55500\n", 55.5f},
        {"hwmon out of range falls back to NVML", true, 71u, "126000\n", 71.0f},
        {"hwmon garbage falls back to NVML", true, 71u, "hot\n", 71.0f},
        {"hwmon at the top of the range", false, std::nullopt, "125000\n", 125.0f},
    };
    for (const Case& cs : cases) {
        Tree t;
        Clock c;
        t.nvidia();
        if (cs.hwmon) t.put(std::string(kNvidia) + "hwmon/hwmon1/temp1_input", *cs.hwmon);
        auto s = open(t, c, cs.nvml_temp, cs.nvml);
        HardwareReading r = s->sample(true, false, kGame);
        EXPECT_EQ(r.gpu_temp, cs.want) << cs.name;
        EXPECT_EQ(r.gpu_usage, std::nullopt) << cs.name;
    }
}

TEST(HardwareSensors, NvmlThatCannotBeLoaded) {
    // Fails both for a missing library and for one that loads without the NVML symbols.
    EXPECT_FALSE(load_nvml("libdz-no-such-library.so.1"));
    EXPECT_FALSE(load_nvml("libc.so.6"));  // loads, but has no NVML entry points
}

TEST(HardwareSensors, GarbageAndVanishingFiles) {
    Tree t;
    Clock c;
    t.amd();
    t.cpu(100, 100);
    t.memory(1000, 250);
    auto s = open(t, c);
    ASSERT_EQ(s->sample(true, true, kGame).gpu_usage, 37.0f);

    t.put(std::string(kAmd) + "gpu_busy_percent", "busy\n");
    t.put(std::string(kAmd) + "mem_info_vram_used", "-5\n");
    t.put(std::string(kAmd) + "hwmon/hwmon4/temp1_input", "\n");
    t.put("proc/stat", "cpu  a b c d\n");
    // Available above total is treated as unreadable rather than a negative load.
    t.put("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 2000 kB\n");  // more free than there is
    HardwareReading r = s->sample(true, true, kGame);
    EXPECT_EQ(r.gpu_usage, std::nullopt);
    EXPECT_EQ(r.vram_used, std::nullopt);
    // The total is cached at open, so garbage written later does not reach it.
    EXPECT_EQ(r.vram_total, 8 * GiB);  // read once, when the sensors opened
    EXPECT_EQ(r.gpu_temp, std::nullopt);
    EXPECT_EQ(r.cpu_usage, std::nullopt);
    EXPECT_EQ(r.ram_usage, std::nullopt);

    // With both trees gone every reading is missing, and sampling still returns normally.
    fs::remove_all(t.root / "sys");
    fs::remove_all(t.root / "proc");
    r = s->sample(true, true, kGame);
    EXPECT_EQ(r.gpu_usage, std::nullopt);
    EXPECT_EQ(r.gpu_temp, std::nullopt);
    EXPECT_EQ(r.vram_used, std::nullopt);
    EXPECT_EQ(r.cpu_usage, std::nullopt);
    EXPECT_EQ(r.ram_usage, std::nullopt);

    t.put(std::string(kAmd) + "gpu_busy_percent", "250\n");  // back, but out of range
    // 250 is outside 0 to 100, so the load is dropped.
    EXPECT_EQ(s->sample(true, true, kGame).gpu_usage, std::nullopt);
}

// Too little dedicated memory to be a real video memory: neither value.
TEST(HardwareSensors, SmallVideoMemoryIsNotShown) {
    Tree t;
    Clock c;
    t.amd();
    // One byte under 512 MiB.
    t.put(std::string(kAmd) + "mem_info_vram_total", std::to_string((512ull << 20) - 1) + "\n");
    auto s = open(t, c);
    HardwareReading r = s->sample(false, false, kGame);
    EXPECT_EQ(r.vram_total, std::nullopt);
    EXPECT_EQ(r.vram_used, std::nullopt);
    // The load is still reported when the memory is not.
    EXPECT_EQ(r.gpu_usage, 37.0f);
}

}  // namespace
}  // namespace dz
