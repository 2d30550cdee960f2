#pragma once
// Characters of punctuation keys in the user's current X keyboard layout.

#include "platform/key_layout.h"

#include <memory>

namespace dz {

// Null when the display cannot be opened.
std::unique_ptr<KeyLayout> open_x_key_layout();

}  // namespace dz
