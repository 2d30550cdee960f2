#include "game/fps_hotkey.h"

#include "core/thread_messages.h"
#include "game/game_state.h"

#include <atomic>
#include <cstdio>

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
        while (!f.hud_expanded.compare_exchange_weak(was, !was)) {
        }
        app.shell.emit_to("hud", "fps_hud_expanded", !was);
    } else {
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

    std::unique_ptr<GlobalHotkey> hotkey;
    bool registered = false;
    bool reported_down = false;

    auto try_register = [&] {
        FpsHotkey k = current_fps_hotkey();
        registered = hotkey && hotkey->grab(k.mods, k.vk);
        if (hotkey && !registered)
            std::fprintf(stderr, "game-mode hotkey: the combination is held by another program; it stays off\n");
    };

    while (!keep_running || keep_running()) {
        if (!hotkey) {
            hotkey = open ? open() : nullptr;
            if (!hotkey) {
                if (!reported_down) std::fprintf(stderr, "game-mode hotkey: no display; trying again\n");
                reported_down = true;
            } else {
                reported_down = false;
                try_register();
            }
        }

        int presses = 0;
        if (hotkey) {
            presses = hotkey->wait(queue.wait_fd(), keep_running ? 50 : -1);
        } else {
            queue.wait(retry_ms);
        }

        while (auto m = queue.take()) {
            if (m->message != kWmApp) continue;
            if (registered && hotkey) hotkey->ungrab();
            registered = false;
            try_register();
        }

        for (int i = 0; i < presses; ++i) on_fps_hotkey_press(app);

        if (hotkey && !hotkey->alive()) {
            std::fprintf(stderr, "game-mode hotkey: lost the display; trying again\n");
            reported_down = true;
            hotkey.reset();
            registered = false;
        }
    }
    if (registered && hotkey) hotkey->ungrab();
    g_thread_id.store(0);
}

}  // namespace dz
