#pragma once
// The update window's commands.

namespace dz {

class CommandTable;

// open_update_window and close_update_window, both answered at once.
void register_update_window_commands(CommandTable& t);

}  // namespace dz
