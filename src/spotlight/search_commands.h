#pragma once
// Commands of the launcher's file search: spotlight_warm, spotlight_files
// and spotlight_preview; and ending the worker when file search is
// switched off.

#include "core/dispatcher.h"

namespace dz {

void register_search_commands(CommandTable& t);

// Ends the running search worker without waiting for a query that uses it
// (safe to call with the settings lock held).
void stop_search_worker(App& app);

}  // namespace dz
