/*
 * Runs the registered settings pull; missing hooks or an empty pull do nothing.
 */
#include "account/account_hooks.h"

#include "core/state_registry.h"

namespace dz {

void run_settings_pull(App& app) {
    auto* hooks = app.states.try_get<AccountHooks>();
    if (hooks && hooks->pull_settings) hooks->pull_settings(app);
}

}  // namespace dz
