#pragma once
// A drag of files out of the morvek, run on the main thread by the
// desktop's drag loop while the command's task waits for its end.

#include "core/app.h"
#include "util/status.h"

#include <string>
#include <vector>

namespace dz {

// The given paths that exist now (following links), in their order.
std::vector<std::string> existing_paths(const std::vector<std::string>& paths);

// Runs the drag of the existing paths through the registered DragSource and
// waits, without a time limit, for it to end. Call from a worker thread.
Status run_file_drag_out(App& app, const std::vector<std::string>& paths);

}  // namespace dz
