#pragma once
// The data folder: where every file the program keeps lives.

#include "util/status.h"

#include <filesystem>
#include <vector>

namespace dz {

// The folder DEVODUZOR inside the folder named by APPDATA when that variable
// is set (and not empty), else inside $XDG_DATA_HOME (default
// ~/.local/share; the temporary folder when there is no home). Computed again at every call, from the environment of the
// moment; never creates the folder. When the folder cannot be examined and
// a folder of the earlier product name (Sornaveth) sits beside it, that
// folder is renamed into place, never over anything that exists. Safe to
// call from any thread.
std::filesystem::path data_dir();

// Where the program's data may sit: data_dir()'s path and the earlier
// product's folder beside it. Only reads the environment: nothing is
// examined, moved or created.
std::vector<std::filesystem::path> data_folders();

// For writers: data_dir(), created (with any missing parents, each 0700)
// when it does not exist yet. Fails with a one-line text.
Result<std::filesystem::path> ensure_data_dir();

}  // namespace dz
