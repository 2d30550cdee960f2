#pragma once
// Window commands of the morvek and its dialogs.

namespace dz {

class CommandTable;

void register_desktop_commands(CommandTable& t);

}  // namespace dz
