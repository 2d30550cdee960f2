#pragma once
// Account commands.

namespace dz {

class CommandTable;

void register_account_commands(CommandTable& t);  // account_get

}  // namespace dz
