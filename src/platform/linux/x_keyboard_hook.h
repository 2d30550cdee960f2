#pragma once
// The keyboard hook's host and the key input of the program over X11.
//
// Host: XInput2 raw key events on the root window show every key; a
// synchronous passive grab (XGrabKey) of the shortcut's key lets the hook
// decide each press: swallowed presses are kept (AsyncKeyboard), passed ones
// are replayed to the focused window (ReplayKeyboard). While recording, an
// active XGrabKeyboard takes everything typed. Win is Super.
//
// Key input: XTest injection, each event noted in injected_keys() first so
// the hook can tell it from the user's; modifiers from XQueryKeymap;
// _NET_ACTIVE_WINDOW to bring a window to the front.

#include "platform/key_input.h"
#include "platform/keyboard_hook_host.h"

#include <memory>

namespace dz {

// Null when the display cannot be opened or has no XInput 2.2.
std::unique_ptr<KeyboardHookHost> open_x_keyboard_hook();
// Null when the display cannot be opened or has no XTest.
std::unique_ptr<KeyInput> open_x_key_input();

}  // namespace dz
