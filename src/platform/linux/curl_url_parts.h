#pragma once
// ParseUrl over libcurl's URL API.

#include "platform/url_parts.h"

namespace dz {

std::optional<UrlParts> curl_url_parts(const std::string& url);

}  // namespace dz
