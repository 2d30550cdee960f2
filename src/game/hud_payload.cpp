/*
 * Keeps the most recently published HUD payload in one process-wide guarded slot and turns a
 * payload into the JSON object the "hud" window receives. publish_hud_payload stores its copy
 * before emitting, so a page that loads late and asks last_hud_payload gets the values the event
 * carried. A poisoned slot is ignored: publishing still emits, reading gives none, and clearing
 * leaves the slot as it is. The test hooks replace the slot or poison it.
 */
#include "game/hud_payload.h"

#include "util/guarded.h"

#include <memory>

namespace dz {

namespace {

// The slot is returned by reference so reset_hud_payload_for_test can swap in a fresh Guarded;
// every access goes through this call and none keeps the pointer.
std::unique_ptr<Guarded<std::optional<HudPayload>>>& store() {
    static auto slot = std::make_unique<Guarded<std::optional<HudPayload>>>();
    return slot;
}

// An absent value becomes JSON null, and a present one is written as its integer.
template <typename T>
Json optional_int(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

// An absent value is null; a present one goes to the float_json overload that takes a float.
Json float_json(std::optional<float> v) { return v ? float_json(*v) : Json(nullptr); }

Json hud_payload_json(const HudPayload& p) {
    Json o = Json::object();
    o["position"] = p.position;
    o["name"] = p.name;
    o["shortcut"] = p.shortcut;
    o["fps"] = float_json(p.fps);
    o["avg_fps"] = float_json(p.avg_fps);
    o["frame_ms"] = float_json(p.frame_ms);
    o["low1"] = float_json(p.low1);
    o["low01"] = float_json(p.low01);
    o["target"] = p.target;
    o["opacity"] = p.opacity;
    o["metric"] = p.metric;
    o["show_ram"] = p.show_ram;
    o["ready"] = p.ready;
    o["cpu_temp"] = float_json(p.cpu_temp);
    o["gpu_temp"] = float_json(p.gpu_temp);
    o["gpu_usage"] = float_json(p.gpu_usage);
    o["cpu_usage"] = float_json(p.cpu_usage);
    o["ram_usage"] = float_json(p.ram_usage);
    o["vram_used_mb"] = optional_int(p.vram_used_mb);
    o["vram_total_mb"] = optional_int(p.vram_total_mb);
    o["temp_warn"] = p.temp_warn;
    o["temp_crit"] = p.temp_crit;
    o["expanded"] = p.expanded;
    o["source"] = p.source;
    return o;
}

void publish_hud_payload(App& app, const HudPayload& p) {
    try {
        // The lambda assigns a copy of `p`, so the caller keeps ownership of its payload.
        store()->with([&](std::optional<HudPayload>& s) { s = p; });
    } catch (const PoisonedLock&) {
    }
    // Runs even when the store was poisoned, so the HUD still gets every frame of data.
    app.shell.emit_to("hud", "fps_hud", hud_payload_json(p));
}

std::optional<HudPayload> last_hud_payload() {
    try {
        // Returns a copy of the slot's optional, made while the lambda runs inside with.
        return store()->with([](std::optional<HudPayload>& s) { return s; });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

void clear_last_hud_payload() {
    try {
        store()->with([](std::optional<HudPayload>& s) { s.reset(); });
    } catch (const PoisonedLock&) {
    }
}

void emit_hud_closing(App& app) { app.shell.emit_to("hud", "fps_hud_closing", nullptr); }

void emit_fps_mode_show(App& app) { app.shell.emit_to("main", "fps_mode_transition", "show"); }

void reset_hud_payload_for_test() { store() = std::make_unique<Guarded<std::optional<HudPayload>>>(); }

void poison_hud_payload_for_test() { store()->poison_for_test(); }

}  // namespace dz
