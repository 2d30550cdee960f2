#pragma once
// The quick-file commands of the Files tab and the drag commands: looking
// at paths, renaming and duplicating beside them, opening and revealing,
// dragging files out and writing clips as files to drag.

#include "core/dispatcher.h"

namespace dz {

void register_files_commands(CommandTable& t);

}  // namespace dz
