#pragma once
// Each area adds its own rows to the command table.

namespace dz {

class CommandTable;

void register_core_commands(CommandTable& t);      // open_url, open_github, get_battery, play_alert
void register_data_commands(CommandTable& t);      // load_data, save_data
void register_settings_commands(CommandTable& t);  // get_settings, get_language, set_*_setting
void register_desktop_commands(CommandTable& t);   // window commands of the morvek and dialogs
void register_account_commands(CommandTable& t);   // account_get

}  // namespace dz
