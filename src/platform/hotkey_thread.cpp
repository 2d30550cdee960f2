/*
 * Drives one global hotkey. Each round reopens the connection when it is missing, then waits for
 * presses or queued messages. It applies the owner's verdict to each kWmApp message, hands on the
 * presses, and drops a dead connection so the next round reopens it. `registered` mirrors whether
 * the combination is held and is cleared whenever the connection is replaced.
 */
#include "platform/hotkey_thread.h"

#include <cstdio>

namespace dz {

void run_hotkey_thread(ThreadMessageQueue& queue, const HotkeyThread& t, const GlobalHotkeyFactory& open,
                       const std::function<bool()>& keep_running, int retry_ms) {
    std::unique_ptr<GlobalHotkey> hotkey;
    bool registered = false;
    bool reported_down = false;

    // Takes the owner's current combination. A refused grab on a live connection is logged with
    // the owner's `held` text; with no connection it is simply left unregistered.
    auto try_register = [&] {
        Shortcut k = t.combination();
        registered = hotkey && hotkey->grab(k.mods, k.key);
        if (hotkey && !registered) std::fprintf(stderr, "%s: %s\n", t.name, t.held);
    };

    while (!keep_running || keep_running()) {
        if (!hotkey) {
            hotkey = open ? open() : nullptr;
            if (!hotkey) {
                // Logged once per outage; reported_down is cleared only when a connection opens.
                if (!reported_down) std::fprintf(stderr, "%s: no display; trying again\n", t.name);
                reported_down = true;
            } else {
                reported_down = false;
                registered = false;
                if (t.wanted()) try_register();
            }
        }

        int presses = 0;
        if (hotkey) {
            // With a stop check it waits at most 50 ms, so keep_running is asked often; without
            // one it waits for a press or the queue alone.
            presses = hotkey->wait(queue.wait_fd(), keep_running ? 50 : -1);
        } else {
            queue.wait(retry_ms);
        }

        while (auto m = queue.take()) {
            // Messages other than kWmApp are taken off the queue and ignored.
            if (m->message != kWmApp) continue;
            switch (t.on_message(registered, *m)) {
                case HotkeyAction::Register: try_register(); break;
                case HotkeyAction::Unregister:
                    if (hotkey) hotkey->ungrab();
                    registered = false;
                    break;
                case HotkeyAction::Regrab:
                    // Ungrabs only what is held, then grabs again, so a changed combination
                    // replaces the old one.
                    if (registered && hotkey) hotkey->ungrab();
                    registered = false;
                    try_register();
                    break;
                case HotkeyAction::None: break;
            }
        }

        // The counted presses are handed on only after the queued messages have been applied.
        for (int i = 0; i < presses; ++i) t.on_press();

        if (hotkey && !hotkey->alive()) {
            std::fprintf(stderr, "%s: lost the display; trying again\n", t.name);
            reported_down = true;
            hotkey.reset();
            registered = false;
        }
    }
    if (t.ungrab_on_stop && registered && hotkey) hotkey->ungrab();
}

}  // namespace dz
