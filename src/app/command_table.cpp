#include "app/command_registry.h"
#include "app/dispatcher.h"

namespace dz {

CommandTable build_command_table() {
    CommandTable t;
    register_core_commands(t);
    register_data_commands(t);
    register_settings_commands(t);
    register_desktop_commands(t);
    register_account_commands(t);
    return t;
}

}  // namespace dz
