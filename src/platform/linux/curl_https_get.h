#pragma once
// HttpsGet over libcurl: https only (redirects included), verified against
// the system's CA store or the request's own CA file, within its limits.

#include "platform/https_get.h"

namespace dz {

HttpsOutcome curl_https_get(const GetRequest& request);
HttpsOutcome curl_https_stream(const GetRequest& request, const HttpsChunk& on_chunk);

}  // namespace dz
