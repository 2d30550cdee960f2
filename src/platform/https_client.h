#pragma once
// One blocking HTTPS exchange: a request out, a status and a body back.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dz {

struct HttpsRequest {
    std::string method;  // "GET", "POST" or "PUT"
    std::string url;     // only https addresses are sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;  // sent as it is; GET never sends one
};

struct HttpsReply {
    // A status line arrived. False when the exchange failed before that
    // (name, connection, TLS, time-out, an address that is not https).
    bool answered = false;
    long status = 0;
    // The whole body; `complete` is false when it could not be read to its
    // end within the limits (too long, cut off, out of time).
    std::string body;
    bool complete = false;
};

struct HttpsLimits {
    std::chrono::milliseconds total{15000};  // connecting to the last byte
    size_t max_body = 10u * 1024 * 1024;
};

class HttpsClient {
public:
    virtual ~HttpsClient() = default;
    // Every call is its own exchange: no connection is kept for the next.
    // Redirects are never followed (a 3xx is a reply like any other).
    virtual HttpsReply send(const HttpsRequest& request, const HttpsLimits& limits) = 0;
};

}  // namespace dz
