#pragma once
// The launcher's app list: the desktop's apps cleaned up (names trimmed,
// uninstallers and repeated ids left out), read once and then kept.

#include "core/dispatcher.h"
#include "platform/app_catalog.h"
#include "util/guarded.h"

#include <optional>
#include <vector>

namespace dz {

// APP_LIST_CACHE: nothing until the first list is read.
struct AppListCache {
    Guarded<std::optional<std::vector<AppEntry>>> list;
};

// The catalog's apps in its order: names trimmed, empty names and
// uninstallers ("uninstall", "desinstal" in any case) left out, and of the
// ids equal but for letter case only the first kept.
std::vector<AppEntry> app_entries_from(const std::vector<CatalogApp>& apps);

Json app_entries_json(const std::vector<AppEntry>& apps);

}  // namespace dz
