#include "desktop/morvek_hotkey.h"

#include "core/desktop_flags.h"
#include "core/thread_messages.h"

#include <atomic>
#include <cstdio>

namespace dz {

namespace {

// -1 until the first toggle; then 0 or 1.
std::atomic<int> g_wanted{-1};

}  // namespace

HotkeyAction morvek_hotkey_action(bool registered, uint64_t wparam) {
    if (wparam != 0) return registered ? HotkeyAction::None : HotkeyAction::Register;
    return registered ? HotkeyAction::Unregister : HotkeyAction::None;
}

void post_morvek_hotkey_toggle(bool on) {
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
    bool want = wanted < 0 ? initial : wanted == 1;

    std::unique_ptr<GlobalHotkey> hotkey;
    bool registered = false;
    bool reported_down = false;

    auto try_register = [&] {
        registered = hotkey && hotkey->grab(kMorvekHotkeyMods, kMorvekHotkeyVk);
        if (hotkey && !registered)
            std::fprintf(stderr, "morvek hotkey: Alt+X is held by another program; it stays off\n");
    };

    while (!keep_running || keep_running()) {
        if (!hotkey) {
            hotkey = open ? open() : nullptr;
            if (!hotkey) {
                if (!reported_down) std::fprintf(stderr, "morvek hotkey: no display; trying again\n");
                reported_down = true;
            } else {
                reported_down = false;
                registered = false;
                if (want) try_register();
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
            want = m->wparam != 0;
            switch (morvek_hotkey_action(registered, m->wparam)) {
                case HotkeyAction::Register: try_register(); break;
                case HotkeyAction::Unregister:
                    if (hotkey) hotkey->ungrab();
                    registered = false;
                    break;
                case HotkeyAction::None: break;
            }
        }

        for (int i = 0; i < presses; ++i) {
            desktop_flags().hotkey_toggled.store(true);
            desktop_flags().cursor_wake.notify();
            app.shell.emit_to("main", "toggle_morvek", nullptr);
        }

        if (hotkey && !hotkey->alive()) {
            std::fprintf(stderr, "morvek hotkey: lost the display; trying again\n");
            reported_down = true;
            hotkey.reset();
            registered = false;
        }
    }
    desktop_flags().morvek_hotkey_thread_id.store(0);
}

}  // namespace dz
