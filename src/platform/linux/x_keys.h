#pragma once
// Windows virtual-key codes for X keys, since the shortcut texts, the
// keyboard hook and the typing tracker speak virtual keys.

#include "core/shortcut_text.h"

#include "util/status.h"  // before Xlib, which makes Status a macro

#include <X11/Xlib.h>

#include <array>
#include <cstdint>

namespace dz {

// The virtual key of an unshifted keysym; 0 for none.
uint32_t vk_for_keysym(KeySym sym);
// The keysym that gives a virtual key; NoSymbol for none.
KeySym keysym_for_vk(uint32_t vk);

// The virtual key of every key code of a display, read from its keyboard
// mapping (first group, first level; keypad keys by their digit level).
struct KeycodeTable {
    std::array<uint8_t, 256> vk{};
    void load(Display* d);
};

// The modifier bits of a display: which of Mod1..Mod5 hold Alt, Super and
// Num Lock in its modifier map.
struct ModifierBits {
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
    unsigned num_lock = Mod2Mask;
    void load(Display* d);
    // X modifier state for a ModifierMask.
    unsigned state_for(ModifierMask m) const;
};

}  // namespace dz
