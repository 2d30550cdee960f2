#pragma once
// What the heads-up display paints, the last one published (for a page
// that loads late) and the events the session sends it.

#include "core/app.h"
#include "util/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dz {

struct HudPayload {
    std::string position;
    std::string name;
    std::string shortcut;
    float fps = 0;
    float avg_fps = 0;
    float frame_ms = 0;
    float low1 = 0;
    float low01 = 0;
    uint32_t target = 60;
    uint32_t opacity = 70;
    std::string metric;
    bool show_ram = false;
    bool ready = false;
    std::optional<float> cpu_temp;
    std::optional<float> gpu_temp;
    std::optional<float> gpu_usage;
    std::optional<float> cpu_usage;
    std::optional<float> ram_usage;
    std::optional<uint32_t> vram_used_mb;
    std::optional<uint32_t> vram_total_mb;
    uint32_t temp_warn = 80;
    uint32_t temp_crit = 90;
    bool expanded = false;
    // Where frames come from (0 none seen yet, 1 Present, 2 the damage
    // fallback), written after the others for the HUD's detail panel.
    uint32_t source = 0;
};

// The 23 members in order, then `source`. A float that is absent, infinite or NaN is null;
// the others are written in the shortest form that reads back to the same
// 32-bit value.
Json hud_payload_json(const HudPayload& p);
Json float_json(std::optional<float> v);

// LAST_HUD_PAYLOAD: stores a copy, then emits `fps_hud` to hud. A poisoned
// store still emits.
void publish_hud_payload(App& app, const HudPayload& p);
// The stored payload; none when empty or poisoned.
std::optional<HudPayload> last_hud_payload();
// Empties the store; a poisoned store keeps its payload.
void clear_last_hud_payload();

// `fps_hud_closing` (null) to hud; `fps_mode_transition` "show" to main.
void emit_hud_closing(App& app);
void emit_fps_mode_show(App& app);

// Test hooks.
void reset_hud_payload_for_test();
void poison_hud_payload_for_test();

}  // namespace dz
