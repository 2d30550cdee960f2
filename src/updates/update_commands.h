#pragma once
// Update commands.

namespace dz {

class CommandTable;

// updates_pending, updates_current_version, open_update_window and
// close_update_window (answered at once), and the asynchronous
// updates_check and updates_install.
void register_update_commands(CommandTable& t);

}  // namespace dz
