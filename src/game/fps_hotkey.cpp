/*
 * Holds the game-mode hotkey in one atomic word, which a settings change writes and the hotkey
 * thread reads. After a change, the writer nudges that thread through its message queue to grab
 * the combination again. The thread publishes its queue id only while it runs, so outside that
 * time the id is 0.
 */
#include "game/fps_hotkey.h"

#include "core/thread_messages.h"
#include "game/game_state.h"

#include <atomic>

namespace dz {

namespace {

// Mask in the high word, key in the low one: read and written whole.
constexpr uint64_t pack(ModifierMask mods, uint32_t vk) { return (uint64_t{mods} << 32) | vk; }
std::atomic<uint64_t> g_hotkey{pack(kModAlt | kModShift, 0x46)};
std::atomic<uint64_t> g_thread_id{0};

}  // namespace

FpsHotkey current_fps_hotkey() {
    uint64_t v = g_hotkey.load();
    return FpsHotkey{static_cast<ModifierMask>(v >> 32), static_cast<uint32_t>(v)};
}

void apply_fps_shortcut(const std::string& text) {
    auto parsed = parse_shortcut(text);
    if (!parsed) return;
    g_hotkey.store(pack(parsed->mods, parsed->key));
    (void)post_thread_message(g_thread_id.load(), ThreadMessage{kWmApp, 0, 0});
}

void on_fps_hotkey_press(App& app) {
    GameModeFlags& f = game_flags();
    if (f.session_active.load()) {
        bool was = f.hud_expanded.load();
        // Retries until the flip lands on the value it read, so two quick presses toggle twice;
        // !was is the value stored.
        while (!f.hud_expanded.compare_exchange_weak(was, !was)) {
        }
        app.shell.emit_to("hud", "fps_hud_expanded", !was);
    } else {
        // Outside a session the panel is collapsed, a manual request is raised and the detection
        // loop is woken to act on it.
        f.hud_expanded.exchange(false);
        f.manual_request.exchange(true);
        f.detection_wake.notify();
    }
}

uint64_t fps_hotkey_thread_id() { return g_thread_id.load(); }

void reset_fps_hotkey_for_test() {
    g_hotkey = pack(kModAlt | kModShift, 0x46);
}

void run_fps_hotkey_thread(App& app, const GlobalHotkeyFactory& open, const std::function<bool()>& keep_running,
                           int retry_ms) {
    ThreadMessageQueue queue;
    g_thread_id.store(queue.id());

    HotkeyThread t;
    t.name = "game-mode hotkey";
    t.held = "the combination is held by another program; it stays off";
    t.combination = [] {
        FpsHotkey k = current_fps_hotkey();
        return Shortcut{k.mods, k.vk};
    };
    t.wanted = [] { return true; };
    // Every message means the combination may have changed.
    t.on_message = [](bool, const ThreadMessage&) { return HotkeyAction::Regrab; };
    t.on_press = [&] { on_fps_hotkey_press(app); };
    t.ungrab_on_stop = true;
    run_hotkey_thread(queue, t, open, keep_running, retry_ms);
    g_thread_id.store(0);
}

}  // namespace dz
