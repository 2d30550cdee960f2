#pragma once
// Alt+X, the global hotkey that opens and closes the morvek panel from
// anywhere and brings the morvek back from stealth. Off by default; follows
// the setting morvek_shortcut. Owned by a thread of its own that waits on
// its message queue and on the hotkey.

#include "core/app.h"
#include "platform/hotkey_thread.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace dz {

// The hotkey itself: Alt with X.
inline constexpr ModifierMask kMorvekHotkeyMods = kModAlt;
inline constexpr uint32_t kMorvekHotkeyVk = 88;

// What the thread does with one of its messages (kWmApp, wparam 1 on, 0
// off) while the hotkey is or is not registered.
HotkeyAction morvek_hotkey_action(bool registered, uint64_t wparam);

// Turns the hotkey on or off at run time. The wanted state is kept where the
// thread reads it when it starts, so a toggle that comes before the thread
// runs is not lost.
void post_morvek_hotkey_toggle(bool on);

// The thread body. `initial` is morvek_shortcut as the set-up routine read
// it. Publishes the thread's id in DesktopFlags; every press sets
// hotkey_toggled and emits toggle_morvek to main. A lost connection is
// logged once and opened again after `retry_ms`; the thread never ends
// while `keep_running` says so (for tests; the program's never stops).
void run_morvek_hotkey_thread(App& app, bool initial, const GlobalHotkeyFactory& open,
                              const std::function<bool()>& keep_running = nullptr, int retry_ms = 2000);

// Test hook: forget any wanted state.
void reset_morvek_hotkey_for_test();

}  // namespace dz
