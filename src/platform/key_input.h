#pragma once
// Keys the program reads and sends desktop-wide: which modifiers are down,
// key events injected as if typed (each noted in injected_keys() so the
// program's own hook lets it through), and bringing a window to the front.

#include "core/shortcut_text.h"

#include <cstdint>
#include <vector>

namespace dz {

struct KeyStroke {
    uint32_t vk = 0;  // virtual-key code
    bool down = true;
};

class KeyInput {
public:
    virtual ~KeyInput() = default;
    // Modifiers held now: Win for either Win key, Ctrl, Alt, Shift.
    virtual ModifierMask current_modifier_mask() = 0;
    // Sends the events in order; false when they could not be sent.
    virtual bool send_keys(const std::vector<KeyStroke>& keys) = 0;
    // Raises a top-level window above others and asks for it to become the
    // active one; whether it is the active window afterwards.
    virtual bool force_foreground(uint64_t window) = 0;
};

}  // namespace dz
