#pragma once
// The launcher shortcut's thread: hosts the keyboard hook, installs and
// removes it as the settings and record mode require (afresh every 3 s),
// and turns the hook's messages into a toggle of the launcher or into the
// settings page's recording events. Also the two commands behind the
// settings page's shortcut button.

#include "core/app.h"
#include "core/thread_messages.h"
#include "desktop/keyboard_hook.h"
#include "platform/key_input.h"
#include "platform/keyboard_hook_host.h"
#include "settings/settings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace dz {

// The tick that reinstalls the hook.
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr std::chrono::milliseconds kHookRefresh{3000};
inline constexpr const char* kShortcutInvalid = "Atalho inválido";

// Copies the shortcut settings into LauncherShortcutState (Win+Space when
// the text does not parse), clears the pressed latch and wakes the thread.
void apply_spotlight_shortcut(const Settings& s);

// Starts (true) or ends (false) record mode and wakes the thread. `window`
// is the label of the window whose page asked; record mode ends with that
// page (end_shortcut_recording_of).
void spotlight_record_shortcut(bool start, int64_t now, std::string_view window = {});

// The page of `window` went away, however it went: record mode ends when
// that page had started it, since nothing else would end it.
void end_shortcut_recording_of(std::string_view window, int64_t now);

// Owned by the thread alone.
struct ShortcutHookSlot {
    bool installed = false;
    ModifierMask mask = 0;  // the combination the installed hook takes
    uint32_t vk = 0;
    uint64_t install_count = 0;
};

// Installs or removes the hook to match `enabled` and `recording`. The hook
// takes the shortcut's key only while the launcher is switched on, and the
// whole keyboard while recording.
void sync_keyboard_hook(ShortcutHookSlot& slot, KeyboardHookHost* host, LauncherShortcutState& st);

// One message of the thread's queue.
void handle_shortcut_message(App& app, ShortcutHookSlot& slot, KeyboardHookHost* host, const ThreadMessage& m);

struct ShortcutThreadDeps {
    // The hook's host; null while the desktop cannot be reached (tried
    // again on every tick).
    std::function<std::unique_ptr<KeyboardHookHost>()> open_hook;
    // The hook's own key input (modifiers held, the neutral key).
    std::function<std::unique_ptr<KeyInput>()> open_key_input;
    std::function<bool()> keep_running;  // tests; the program's never stops
    std::chrono::milliseconds refresh = kHookRefresh;
};

// The thread body: publishes its id, raises its priority and pumps.
void run_shortcut_thread(App& app, const ShortcutThreadDeps& deps);

}  // namespace dz
