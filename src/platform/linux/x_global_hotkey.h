#pragma once
// GlobalHotkey over X11: a passive grab of the key on the root window, with
// every combination of Caps Lock and Num Lock, on a connection of its own.
// A grab another client holds fails with BadAccess, which is reported as a
// refused registration. Detectable auto-repeat keeps a held key to one
// press.

#include "platform/global_hotkey.h"

#include <memory>

namespace dz {

// Null when the display cannot be opened.
std::unique_ptr<GlobalHotkey> open_x_global_hotkey();

}  // namespace dz
