#pragma once
// Account commands.

namespace dz {

class CommandTable;

// account_get (answered at once), and the asynchronous account_login,
// account_register, account_logout, account_refresh, account_delete,
// account_change_password, devices_list and device_remove, and the sync
// commands (account_set_sync, account_sync_choice, account_sync_now).
void register_account_commands(CommandTable& t);

}  // namespace dz
