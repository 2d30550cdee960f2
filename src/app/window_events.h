#pragma once
// What the program does with events of its windows: files dragged over the
// morvek become `morvek_files_drag` for every page; a close request of the
// sign-in window closes it the way its own close command does.

#include "core/app.h"

#include <string>

namespace dz {

// True when the event was handled (a handled close request keeps the
// window from the shell's own closing).
bool handle_window_event(App& app, const std::string& label, const WindowEvent& ev);

}  // namespace dz
