/*
 * Turns catalog apps into launcher entries, keeping the catalog's order, and writes them out as a
 * JSON array of {name, id} objects.
 */
#include "spotlight/app_list.h"

#include "util/unicode_lower.h"
#include "util/unicode_space.h"

#include <set>

namespace dz {

std::vector<AppEntry> app_entries_from(const std::vector<CatalogApp>& apps) {
    std::vector<AppEntry> out;
    std::set<std::string> ids;
    for (const CatalogApp& app : apps) {
        std::string name(trim_unicode_space(app.name));
        if (name.empty()) continue;
        std::string lower = unicode_lower(name);
        if (lower.find("uninstall") != std::string::npos || lower.find("desinstal") != std::string::npos) continue;
        // Names are filtered before the id is recorded, so a dropped uninstaller does not block a
        // later app with the same id. The lower-cased id is the key, but the entry keeps the id as
        // given.
        if (!ids.insert(unicode_lower(app.id)).second) continue;
        out.push_back(AppEntry{std::move(name), app.id});
    }
    return out;
}

Json app_entries_json(const std::vector<AppEntry>& apps) {
    Json list = Json::array();
    for (const AppEntry& a : apps) {
        Json o = Json::object();
        o["name"] = a.name;
        o["id"] = a.id;
        list.push_back(std::move(o));
    }
    return list;
}

}  // namespace dz
