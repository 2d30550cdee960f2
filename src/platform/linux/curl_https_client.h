#pragma once
// HTTPS through libcurl: https only, no redirects, the system's CA store
// (plus one extra CA file when given), proxies from the environment as curl
// reads them, a fresh handle and connection for every call.

#include "platform/https_client.h"

#include <optional>
#include <string>

namespace dz {

class CurlHttpsClient : public HttpsClient {
public:
    explicit CurlHttpsClient(std::optional<std::string> extra_ca_file = std::nullopt);
    HttpsReply send(const HttpsRequest& request, const HttpsLimits& limits) override;

private:
    std::optional<std::string> extra_ca_file_;
};

}  // namespace dz
