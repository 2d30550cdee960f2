#pragma once

#include "core/dispatcher.h"

namespace dz {

// The table with every command the program has.
CommandTable build_command_table();

}  // namespace dz
