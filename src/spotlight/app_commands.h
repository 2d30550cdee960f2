#pragma once
// Commands of the launcher's apps: list_apps, spotlight_refresh_apps,
// get_app_icons and launch_app, over the registered AppCatalog.

#include "core/dispatcher.h"

namespace dz {

inline constexpr int kAppIconSize = 64;

void register_app_commands(CommandTable& t);

}  // namespace dz
