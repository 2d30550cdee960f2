#pragma once
// A key combination taken for this program alone, desktop-wide (Alt+X):
// its presses reach the program and no other window.

#include "core/shortcut_text.h"

#include <cstdint>

namespace dz {

class GlobalHotkey {
public:
    virtual ~GlobalHotkey() = default;
    // Takes the combination; false when another program already holds it.
    // Only one combination at a time.
    virtual bool grab(ModifierMask mods, uint32_t vk) = 0;
    virtual void ungrab() = 0;
    // Waits until a press of the grabbed combination arrives, `wake_fd` is
    // readable, or `timeout_ms` passed; returns the presses that arrived.
    // Holding the keys gives one press.
    virtual int wait(int wake_fd, int timeout_ms) = 0;
    // False once the connection behind it is gone for good.
    virtual bool alive() = 0;
};

}  // namespace dz
