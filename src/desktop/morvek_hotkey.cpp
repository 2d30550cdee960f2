/*
 * Runs the Alt+X hotkey on a thread of its own and lets any other thread switch it on or off.
 * post_morvek_hotkey_toggle records the wanted state in g_wanted and posts it to the thread id
 * that run_morvek_hotkey_thread publishes in DesktopFlags. The thread body takes its starting
 * state from that record or from `initial`, then hands a HotkeyThread description to
 * run_hotkey_thread, whose messages are decided by morvek_hotkey_action.
 */
#include "desktop/morvek_hotkey.h"

#include "core/desktop_flags.h"
#include "core/thread_messages.h"

#include <atomic>

namespace dz {

namespace {

// -1 until the first toggle; then 0 or 1.
std::atomic<int> g_wanted{-1};

}  // namespace

HotkeyAction morvek_hotkey_action(bool registered, uint64_t wparam) {
    // A nonzero wparam asks for on and registers only a hotkey not yet registered; an off request
    // unregisters only a registered one, so a repeated toggle does nothing.
    if (wparam != 0) return registered ? HotkeyAction::None : HotkeyAction::Register;
    return registered ? HotkeyAction::Unregister : HotkeyAction::None;
}

void post_morvek_hotkey_toggle(bool on) {
    // Stored before posting, because a thread that has not yet published its id reads this value
    // when it starts instead of the message.
    g_wanted.store(on ? 1 : 0);
    (void)post_thread_message(desktop_flags().morvek_hotkey_thread_id.load(),
                              ThreadMessage{kWmApp, on ? 1u : 0u, 0});
}

void reset_morvek_hotkey_for_test() {
    g_wanted = -1;
}

void run_morvek_hotkey_thread(App& app, bool initial, const GlobalHotkeyFactory& open,
                              const std::function<bool()>& keep_running, int retry_ms) {
    ThreadMessageQueue queue;
    desktop_flags().morvek_hotkey_thread_id.store(queue.id());
    // Read after publishing the id: a later toggle is posted, an earlier one
    // is here.
    const int wanted = g_wanted.load();
    // -1 means no toggle has come yet, so the setting read at set-up decides.
    bool want = wanted < 0 ? initial : wanted == 1;

    HotkeyThread t;
    t.name = "morvek hotkey";
    t.held = "Alt+X is held by another program; it stays off";
    t.combination = [] { return Shortcut{kMorvekHotkeyMods, kMorvekHotkeyVk}; };
    t.wanted = [&] { return want; };
    t.on_message = [&](bool registered, const ThreadMessage& m) {
        want = m.wparam != 0;
        return morvek_hotkey_action(registered, m.wparam);
    };
    t.on_press = [&] {
        desktop_flags().hotkey_toggled.store(true);
        desktop_flags().cursor_wake.notify();
        app.shell.emit_to("main", "toggle_morvek", nullptr);
    };
    run_hotkey_thread(queue, t, open, keep_running, retry_ms);
    // Cleared on the way out so later posts no longer target this ended thread's id.
    desktop_flags().morvek_hotkey_thread_id.store(0);
}

}  // namespace dz
