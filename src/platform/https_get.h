#pragma once
// One GET over https with a total time limit and a body cap, for the update
// checks. The Linux implementation is curl_https_get; tests may pass a fake.

#include "util/status.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace dz {

struct HttpsRequest {
    std::string url;
    std::string accept;             // the Accept header, empty for none
    std::string ca_file;  // trust only this CA file (PEM) instead of the system store; empty for the store
    std::chrono::milliseconds limit{60000};  // the whole exchange, connect to last byte
    size_t max_body = 0;
};

enum class HttpsFailure { None, TimedOut, TooLarge, Transport };

struct HttpsReply {
    long status = 0;
    std::string reason;  // the status line's reason phrase, may be empty
    std::string body;
};

struct HttpsOutcome {
    HttpsFailure failure = HttpsFailure::None;
    std::string error;  // one line, set when failure is not None
    HttpsReply reply;
};

using HttpsGet = std::function<HttpsOutcome(const HttpsRequest&)>;

}  // namespace dz
