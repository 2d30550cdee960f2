#pragma once
// TypingDesktop over X11 and AT-SPI2: one XQueryKeymap per tick for the
// keys, XQueryPointer for the button and the last click, AT-SPI for the
// focused control and its caret. Raw key and button events of the XInput 2
// extension (2.1 or later), selected on the root window, wake a tracker at
// rest. Owned by the typing tracker's thread.

#include "platform/typing_desktop.h"

#include <functional>
#include <memory>
#include <optional>

namespace dz {

// `main_origin` answers where main's outer frame is. Null when the display
// cannot be opened.
std::unique_ptr<TypingDesktop> open_x_typing_desktop(std::function<std::optional<DesktopPoint>()> main_origin);

}  // namespace dz
