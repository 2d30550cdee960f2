#pragma once
// The Store channel's check: a small manifest compared with the running
// version. A Linux build is never a packaged Store install, so only tests
// reach it here.

#include "platform/https_get.h"
#include "updates/update_check.h"
#include "updates/update_info.h"
#include "util/json.h"
#include "util/status.h"

#include <string>
#include <string_view>

namespace dz {

inline constexpr const char* kStoreProductLink = "ms-windows-store://pdp/?productid=9NWKT2LQ8HZD";
inline constexpr std::string_view kStoreWebPrefix = "https://apps.microsoft.com/detail/";
inline constexpr std::string_view kStoreAppPrefix = "ms-windows-store://pdp/?productid=";
inline constexpr size_t kStoreManifestMaxBytes = 10485760;

// The manifest's link when it begins (ASCII letters in any case) with one
// of the two Store prefixes, else the program's own Store link.
std::string store_link(const Json& manifest);

Result<UpdateInfo> check_store_update(const UpdateSource& source, std::string_view app_version,
                                      const HttpsGet& get);

}  // namespace dz
