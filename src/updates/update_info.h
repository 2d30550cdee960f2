#pragma once
// The result of an update check, as the pages receive it.

#include <optional>
#include <string>

namespace dz {

struct UpdateInfo {
    std::string channel;  // "exe" (direct) or "store"
    bool available = false;
    std::string currentVersion;
    std::string version;
    std::string notes;
    std::optional<std::string> storeUrl;
};

// One compact JSON object with the six keys in declaration order; an absent
// storeUrl is written as null.
std::string update_info_to_json(const UpdateInfo& info);

}  // namespace dz
