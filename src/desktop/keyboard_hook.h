#pragma once
// The launcher shortcut's keyboard hook: the procedure that sees every key
// event of the desktop before any window does, fires the configured
// shortcut once per press and swallows its key, records a new shortcut for
// the settings page, and keeps a Win or Alt key of a fired shortcut from
// opening a menu when it is released. It never acts itself: it changes
// LauncherShortcutState and posts messages to the launcher's shortcut
// thread, which hosts it.

#include "core/shortcut_text.h"
#include "core/state_registry.h"
#include "core/thread_messages.h"
#include "platform/key_input.h"
#include "platform/keyboard_hook_host.h"

#include <atomic>
#include <cstdint>

namespace dz {

// Messages to the launcher's shortcut thread.
inline constexpr uint32_t SHORTCUT_RELOAD = kWmApp + 0;    // re-read the state
inline constexpr uint32_t SHORTCUT_FIRED = kWmApp + 1;     // the shortcut was pressed
inline constexpr uint32_t SHORTCUT_RECORDED = kWmApp + 2;  // wparam mask, lparam key; 0 + 27: cancelled
inline constexpr uint32_t SHORTCUT_PREVIEW = kWmApp + 3;   // wparam: modifiers held while recording
inline constexpr uint32_t SHORTCUT_REJECTED = kWmApp + 4;  // wparam mask, lparam key: refused, recording goes on

// The tag of key events the program injects itself ("QTRV"); the hook lets
// them through untouched.
inline constexpr uint32_t INJECT_MARKER = 0x51545256;
// An unassigned key, pressed and released so that a released Win or Alt
// does not open the Start menu or a menu bar.
inline constexpr uint32_t NEUTRAL_VK = 0xE8;

// Virtual keys the hook tells apart.
inline constexpr uint32_t kVkEnter = 13;
inline constexpr uint32_t kVkEscape = 27;
inline constexpr uint32_t kVkSpace = 32;

// Shared with the launcher's shortcut code; plain atomics, no lock.
struct LauncherShortcutState {
    std::atomic<bool> enabled{false};
    std::atomic<uint32_t> mask{kModWin};
    std::atomic<uint32_t> vk{kVkSpace};
    std::atomic<bool> desktop_only{false};
    // The shortcut fired and its key is still down.
    std::atomic<bool> pressed{false};
    // A fired shortcut held Win or Alt: the next Win or Alt release gets the
    // neutral key first.
    std::atomic<bool> neutral_pending{false};
    // The last Win or Alt event reached the windows before the hook saw it:
    // their releases cannot be held back for the neutral key, so it goes
    // out when the shortcut's own key is let go, while they are still held.
    std::atomic<bool> modifiers_late{false};
    std::atomic<bool> recording{false};
    std::atomic<int64_t> record_started_ms{0};
    // Modifier keys held while recording, one bit per physical key.
    std::atomic<uint32_t> held_sides{0};
    // Key whose repeats and release are swallowed after recording took its
    // press; 0 for none.
    std::atomic<uint32_t> swallow_vk{0};
    std::atomic<int64_t> swallow_since_ms{0};
};

// The one instance of the process.
LauncherShortcutState& launcher_shortcut_state();

// Thread id of the launcher's shortcut thread, which publishes it when it
// starts; 0 before.
std::atomic<uint64_t>& shortcut_thread_id();

// Posts to the launcher's shortcut thread; nothing while its id is 0, and a
// failed post is ignored.
void post_to_shortcut_thread(uint32_t message, uint64_t wparam, int64_t lparam);

// What the procedure reaches outside LauncherShortcutState.
class KeyboardHookEnv {
public:
    virtual ~KeyboardHookEnv() = default;
    virtual ModifierMask current_modifier_mask() = 0;
    virtual bool foreground_over_app() = 0;
    virtual void post(uint32_t message, uint64_t wparam, int64_t lparam) = 0;
    virtual void inject_neutral_key() = 0;
};

// The procedure, for one event at wall-clock time `now_ms`.
HookVerdict keyboard_hook_proc(LauncherShortcutState& st, const HookKeyEvent& ev, int64_t now_ms,
                               KeyboardHookEnv& env);

// The small input helpers of the hook and the launcher.

// Modifiers held now.
ModifierMask current_modifier_mask(KeyInput& input);
// overApp of the foreground watcher's last state, never waiting: false when
// its lock is busy or poisoned, or no watcher state is registered.
bool foreground_over_app(StateRegistry& states);
// NEUTRAL_VK pressed and released, as the program's own input.
void inject_neutral_key(KeyInput& input);
// Brings a window of ours to the front; whether it is the active window now.
bool force_foreground(KeyInput& input, uint64_t window);

// Modifier keys: 16-18, 91-92, 160-165. Win or Alt keys: 18, 91, 92, 164, 165.
bool is_modifier_vk(uint32_t vk);
bool is_win_or_alt_vk(uint32_t vk);
// The bit of one physical modifier key in held_sides; 0 for other keys.
uint32_t held_side_bit(uint32_t vk);
// The ModifierMask of a set of held_sides bits.
ModifierMask mask_of_held_sides(uint32_t sides);

}  // namespace dz
