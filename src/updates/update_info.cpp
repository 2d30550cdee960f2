/*
 * Serialises an UpdateInfo into the compact JSON text the pages receive, writing storeUrl as null
 * when absent.
 */
#include "updates/update_info.h"

#include "util/json.h"

namespace dz {

std::string update_info_to_json(const UpdateInfo& info) {
    Json j = Json::object();
    j["channel"] = info.channel;
    j["available"] = info.available;
    j["currentVersion"] = info.currentVersion;
    j["version"] = info.version;
    j["notes"] = info.notes;
    j["storeUrl"] = info.storeUrl ? Json(*info.storeUrl) : Json(nullptr);
    return dump_compact(j);
}

}  // namespace dz
