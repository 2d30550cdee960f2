#pragma once
// The game-mode hotkey (the setting fps_shortcut, Alt+Shift+F by default):
// outside a session a press asks for one; during a session it opens or
// closes the HUD's detail panel. Owned by a thread of its own that waits on
// its message queue and on the hotkey.

#include "core/app.h"
#include "core/shortcut_text.h"
#include "platform/hotkey_thread.h"

#include <cstdint>
#include <functional>
#include <string>

namespace dz {

struct FpsHotkey {
    ModifierMask mods = kModAlt | kModShift;
    uint32_t vk = 0x46;  // F
};

// The combination the thread registers next.
FpsHotkey current_fps_hotkey();

// Stores the parsed combination and has the thread register it again; a
// text that does not parse changes nothing.
void apply_fps_shortcut(const std::string& text);

// One press: during a session flips HUD_EXPANDED and emits
// `fps_hud_expanded` to hud; outside one clears it and sets
// FPS_MANUAL_REQUEST.
void on_fps_hotkey_press(App& app);

// The thread body. A lost connection is logged once and opened again after
// `retry_ms`; the thread never ends while `keep_running` says so (for tests;
// the program's never stops).
void run_fps_hotkey_thread(App& app, const GlobalHotkeyFactory& open,
                           const std::function<bool()>& keep_running = nullptr, int retry_ms = 2000);

// The hotkey thread's queue id while it runs, else 0.
uint64_t fps_hotkey_thread_id();

// Test hook: the default combination again.
void reset_fps_hotkey_for_test();

}  // namespace dz
