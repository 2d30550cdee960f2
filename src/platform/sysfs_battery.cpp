/*
 * Reads each power supply's small attribute files under the root folder, keeps the system
 * batteries and folds them into one BatteryState. attribute and number read one file each; read
 * gathers one Reading per battery and then combines them. A battery whose level cannot be known
 * spoils the whole answer, which then stays the default-constructed state.
 */
#include "platform/sysfs_battery.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dz {
namespace fs = std::filesystem;

Json battery_state_to_json(const BatteryState& b) {
    Json j = Json::object();
    j["present"] = b.present;
    j["percent"] = b.percent;
    j["charging"] = b.charging;
    return j;
}

namespace {

// The first line of a small attribute file, without surrounding blanks.
std::optional<std::string> attribute(const fs::path& dir, const char* name) {
    std::ifstream in(dir / name);
    if (!in) return std::nullopt;
    std::string line;
    // An empty file gives none; a first line of only blanks gives an empty string, which number
    // also treats as none.
    if (!std::getline(in, line) && line.empty()) return std::nullopt;
    auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

std::optional<uint64_t> number(const fs::path& dir, const char* name) {
    auto text = attribute(dir, name);
    if (!text || text->empty()) return std::nullopt;
    uint64_t v = 0;
    // from_chars takes no sign, so "-1", "+5", "12x" and values past 64 bits all count as
    // unreadable.
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return v;
}

struct Reading {
    std::optional<uint64_t> percent;      // capacity, as the kernel reports it
    std::optional<uint64_t> now, full;    // energy or charge, one kind for all
    bool energy = false;                  // now/full are energy (else charge)
    bool charging = false;
};

// Example: now 2, full 3 gives (200 + 1) / 3 = 67; a now above full is capped at 100. full must be
// nonzero: callers pass only values checked above zero or sums of them.
uint32_t ratio_percent(uint64_t now, uint64_t full) {
    // Rounded to the nearest whole percent; counts are far below 2^57.
    return static_cast<uint32_t>(std::min<uint64_t>(100, (now * 100 + full / 2) / full));
}

}  // namespace

BatteryState SysfsBattery::read() {
    std::error_code ec;
    std::vector<fs::path> supplies;
    // A listing error ends the loop quietly and keeps what was already read; sorting makes the
    // order of batteries independent of the directory's.
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
        supplies.push_back(it->path());
    std::sort(supplies.begin(), supplies.end());

    std::vector<Reading> batteries;
    for (const auto& dir : supplies) {
        // A missing type file means not a battery; a missing present file means present.
        if (attribute(dir, "type").value_or("") != "Battery") continue;
        if (attribute(dir, "scope").value_or("") == "Device") continue;  // a peripheral's own battery
        if (auto p = number(dir, "present"); p && *p == 0) continue;

        Reading r;
        r.charging = attribute(dir, "status").value_or("") == "Charging";
        r.percent = number(dir, "capacity");
        auto en = number(dir, "energy_now"), ef = number(dir, "energy_full");
        auto cn = number(dir, "charge_now"), cf = number(dir, "charge_full");
        // Energy is preferred; charge counts only when the energy pair is missing or its full is
        // zero, so each Reading's now and full share one unit.
        if (en && ef && *ef > 0) {
            r.now = en, r.full = ef, r.energy = true;
        } else if (cn && cf && *cf > 0) {
            r.now = cn, r.full = cf;
        }
        // Without a capacity file the level comes from now/full; full is only ever set together
        // with now.
        if (!r.percent && r.full) r.percent = ratio_percent(*r.now, *r.full);
        batteries.push_back(r);
    }

    BatteryState out;
    if (batteries.empty()) return out;
    for (const auto& b : batteries)
        if (!b.percent) return out;  // a level that is not known: no reading at all

    out.present = true;
    out.charging = std::any_of(batteries.begin(), batteries.end(), [](const Reading& b) { return b.charging; });
    if (batteries.size() == 1) {
        out.percent = static_cast<uint32_t>(std::min<uint64_t>(100, *batteries[0].percent));
        return out;
    }
    // Summing stored amounts needs every battery to report them, in the same unit as the first.
    const bool same_kind = std::all_of(batteries.begin(), batteries.end(), [&](const Reading& b) {
        return b.full && b.energy == batteries[0].energy;
    });
    if (same_kind) {
        // Weights each battery by its size: 45 of 50 and 5 of 100 give 50 of 150, so 33 percent,
        // where the mean of 90 and 5 would give 48.
        uint64_t now = 0, full = 0;
        for (const auto& b : batteries) now += *b.now, full += *b.full;
        out.percent = ratio_percent(now, full);
    } else {
        // Rounded mean of the capped levels: 81 and 40 give (121 + 1) / 2 = 61.
        uint64_t sum = 0;
        for (const auto& b : batteries) sum += std::min<uint64_t>(100, *b.percent);
        out.percent = static_cast<uint32_t>((sum + batteries.size() / 2) / batteries.size());
    }
    return out;
}

}  // namespace dz
