#pragma once
// The last check's offer, kept for the pages that open later (above all the
// update window that the start-up check opens itself).

#include "updates/update_info.h"
#include "util/guarded.h"

#include <optional>

namespace dz {

// Process-wide; none at start. When present, its `available` is true.
Guarded<std::optional<UpdateInfo>>& pending_update();

// Keeps a copy of `info` when it offers an update, else clears what was
// kept. A poisoned lock leaves everything as it is.
void remember_update(const UpdateInfo& info);

// A copy of what is kept; none when nothing is, or the lock is poisoned.
std::optional<UpdateInfo> held_update();

}  // namespace dz
