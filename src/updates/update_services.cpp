/*
 * is_packaged is always false here, so run_update_check always runs the direct channel's check
 * with the registered services.
 */
#include "updates/update_services.h"

namespace dz {

bool is_packaged() { return false; }

Result<UpdateInfo> run_update_check(App& app) {
    const auto& services = app.states.get<UpdateServices>();
    return check_for_update(services.source, services.app_version, services.get);
}

}  // namespace dz
