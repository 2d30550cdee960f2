#pragma once
// The body shared by the threads that own a global hotkey: open the
// connection (again after it is lost), keep the combination grabbed as the
// owner wants, follow the owner's messages and hand on the presses.

#include "core/thread_messages.h"
#include "platform/global_hotkey.h"

#include <functional>
#include <memory>

namespace dz {

// Opens the hotkey's connection to the desktop; null when it cannot.
using GlobalHotkeyFactory = std::function<std::unique_ptr<GlobalHotkey>()>;

// What the thread does with one of its messages (kWmApp) while the hotkey
// is or is not registered. Regrab lets go of the combination and takes it
// again, so a changed one is taken.
enum class HotkeyAction { None, Register, Unregister, Regrab };

struct HotkeyThread {
    const char* name = "";  // starts each log line ("morvek hotkey")
    const char* held = "";  // logged when another program holds the combination
    // The combination to take.
    std::function<Shortcut()> combination;
    // Whether it is taken when the connection is (re)opened.
    std::function<bool()> wanted;
    std::function<HotkeyAction(bool registered, const ThreadMessage&)> on_message;
    std::function<void()> on_press;
    // Lets go of the combination before a stopped thread closes its connection.
    bool ungrab_on_stop = false;
};

// Runs until `keep_running` says no (never when it is empty). A lost
// connection is logged once and opened again after `retry_ms`.
void run_hotkey_thread(ThreadMessageQueue& queue, const HotkeyThread& t, const GlobalHotkeyFactory& open,
                       const std::function<bool()>& keep_running, int retry_ms);

}  // namespace dz
