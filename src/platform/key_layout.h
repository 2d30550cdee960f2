#pragma once
// The character the user's current keyboard layout gives a key, for labels
// of punctuation keys that differ between layouts.

#include <cstdint>
#include <optional>

namespace dz {

class KeyLayout {
public:
    virtual ~KeyLayout() = default;
    // The upper-case character of the key with this virtual-key code, none
    // when the layout has no such key or it gives no character.
    virtual std::optional<char32_t> key_char(uint32_t vk) = 0;
};

}  // namespace dz
