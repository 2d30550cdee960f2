#pragma once
// What hosts the launcher's keyboard hook: sees every key event of the
// desktop, takes the configured shortcut's key from applications, and the
// whole keyboard while a shortcut is being recorded. Each event is handed to
// the hook procedure, whose verdict says whether it reaches the application.

#include "core/shortcut_text.h"

#include <cstdint>
#include <functional>

namespace dz {

// One key event as the hook sees it.
struct HookKeyEvent {
    bool action = true;  // false: a notification the hook only passes on
    uint32_t vk = 0;     // Windows virtual-key code
    bool down = false;   // press or auto-repeat; false for a release
    bool ours = false;   // injected by this program (stands for the injection tag)
    // Seen after it reached its window (the desktop lets the hook watch
    // it, not hold it): the verdict cannot keep it back.
    bool late = false;
};

enum class HookVerdict { Pass, Swallow };

using HookProc = std::function<HookVerdict(const HookKeyEvent&)>;

class KeyboardHookHost {
public:
    virtual ~KeyboardHookHost() = default;
    // Starts watching with the shortcut's key taken; false when it could
    // not (the caller tries again later).
    virtual bool install(ModifierMask mask, uint32_t vk) = 0;
    virtual void remove() = 0;
    // While on, every key typed goes to the hook alone. Whether the
    // keyboard is taken (on) or given back (off) now; a keyboard another
    // program holds is tried again on the next pump.
    virtual bool set_recording(bool on) = 0;
    // Waits for key events, `wake_fd` or the timeout; hands each event to
    // `proc` and applies its verdict where the desktop allows it.
    virtual void pump(int wake_fd, int timeout_ms, const HookProc& proc) = 0;
    // False once the connection behind it is gone for good.
    virtual bool alive() = 0;
};

}  // namespace dz
