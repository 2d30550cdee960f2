#pragma once
// One GET over https with a total time limit and a body cap, for the update
// checks. The Linux implementation is curl_https_get; tests may pass a fake.

#include "util/status.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

struct GetRequest {
    std::string url;
    std::string accept;             // the Accept header, empty for none
    std::string ca_file;  // trust only this CA file (PEM) instead of the system store; empty for the store
    std::chrono::milliseconds limit{60000};  // the whole exchange, connect to last byte; 0 for none
    std::chrono::seconds stall{0};  // ends a transfer slower than min_rate over this long; 0 for none
    uint64_t min_rate = 1;          // bytes a second the stall window must average
    size_t max_body = 0;
    // Asked about once a second and after each chunk; true ends the transfer.
    std::function<bool()> cancelled;
};

enum class HttpsFailure { None, TimedOut, TooLarge, Stopped, Cancelled, Transport };

struct GetReply {
    long status = 0;
    std::string reason;  // the status line's reason phrase, may be empty
    std::string body;
};

struct HttpsOutcome {
    HttpsFailure failure = HttpsFailure::None;
    std::string error;  // one line, set when failure is not None
    GetReply reply;
};

using HttpsGet = std::function<HttpsOutcome(const GetRequest&)>;

// The length a Content-Length value announces: digits only (white space
// around them allowed) within the unsigned 64-bit range, else none.
std::optional<uint64_t> parse_content_length(std::string_view value);

// Receives each body chunk of a 2xx answer as it arrives, with the length
// its Content-Length announced; answering false ends the transfer.
using HttpsChunk = std::function<bool(std::string_view chunk, std::optional<uint64_t> total)>;

// A GET whose body goes to `on_chunk` instead of the reply (max_body is not
// used: the receiver keeps its own cap). A status outside 2xx delivers no
// chunk; the reply then carries the status and reason only.
using HttpsStream = std::function<HttpsOutcome(const GetRequest&, const HttpsChunk& on_chunk)>;

}  // namespace dz
