#pragma once
// The one check of every start: remembers its offer, notifies, opens the
// update window and tells every page.

#include "core/app.h"

namespace dz {

// Runs on the async pool; a failed check ends it silently.
void run_startup_update_check(App& app);

}  // namespace dz
