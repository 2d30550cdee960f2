#pragma once
// What the account code calls in settings sync, filled in by whoever builds
// the program with sync; a hook left empty is skipped.

#include "core/app.h"

#include <functional>

namespace dz {

struct AccountHooks {
    // The settings pull after a sign-in and after each profile refresh
    // while sync is on; its result is not looked at.
    std::function<void(App&)> pull_settings;
};

// Runs the pull when the hooks are registered and it is filled in.
void run_settings_pull(App& app);

}  // namespace dz
