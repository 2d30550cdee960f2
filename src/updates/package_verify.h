#pragma once
// The downloaded package checked against the feed's signature with the
// program's own key; a package that fails is removed on the spot.

#include "updates/minisign.h"
#include "updates/package_download.h"
#include "util/status.h"

#include <string_view>

namespace dz {

Status verify_package(const MinisignKey& key, std::string_view sig_b64, const DownloadedPackage& package,
                      std::string_view version);

}  // namespace dz
