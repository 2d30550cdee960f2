#pragma once
// The launcher's window, shortcut, timer and morvek-data commands:
// spotlight_open, spotlight_close, spotlight_record_shortcut,
// spotlight_shortcut_label, spotlight_timer_add, spotlight_timer_list,
// spotlight_timer_cancel, spotlight_data and spotlight_widget.

namespace dz {

class CommandTable;

void register_launcher_commands(CommandTable& t);

}  // namespace dz
