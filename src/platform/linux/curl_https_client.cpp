/*
 * Sends one HTTPS request with libcurl and returns its status and, when the body arrived whole and
 * within the limit, that body. Each send() builds a fresh easy handle with no redirects, reuse or
 * signals, and gathers the body into a Sink capped at limits.max_body. Header text and any unused
 * body are wiped before they are freed.
 */
#include "platform/linux/curl_https_client.h"

#include <curl/curl.h>
#include <sodium.h>

#include <mutex>

namespace dz {
namespace {

struct Sink {
    std::string body;
    size_t limit = 0;
    bool too_long = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    const size_t len = size * n;
    // The body never exceeds limit, so limit minus its size cannot wrap. Example: limit 100 with
    // 90 bytes stored turns away a 20-byte chunk, and curl stops with a write error.
    if (len > s->limit - s->body.size()) {
        s->too_long = true;
        return 0;  // ends the transfer
    }
    s->body.append(data, len);
    return len;
}

// Headers that may carry a secret are wiped before their memory is freed.
void wipe(std::string& s) {
    if (!s.empty()) sodium_memzero(s.data(), s.size());
}

}  // namespace

CurlHttpsClient::CurlHttpsClient(std::optional<std::string> extra_ca_file) : extra_ca_file_(std::move(extra_ca_file)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpsReply CurlHttpsClient::send(const HttpsRequest& request, const HttpsLimits& limits) {
    HttpsReply reply;
    CURL* h = curl_easy_init();
    if (!h) return reply;

    Sink sink;
    sink.limit = limits.max_body;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // The system's CA file is replaced by the extra one; the system's CA
    // folder stays, so both are trusted.
    if (extra_ca_file_) curl_easy_setopt(h, CURLOPT_CAINFO, extra_ca_file_->c_str());

    std::vector<std::string> lines;
    lines.reserve(request.headers.size() + 1);
    for (const auto& [name, value] : request.headers) lines.push_back(name + ": " + value);
    lines.push_back("Expect:");  // no 100-continue round trip
    curl_slist* headers = nullptr;
    for (const auto& l : lines) headers = curl_slist_append(headers, l.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    const std::string& body = request.body ? *request.body : std::string();
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        // Every method but GET sends the body as POST data, and the method name replaces the verb
        // when it is not POST, as with PUT or PATCH.
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    // The slist holds its own copies of the header lines, so they are zeroed in place as well as
    // the lines vector.
    for (curl_slist* p = headers; p; p = p->next)
        if (p->data) sodium_memzero(p->data, std::char_traits<char>::length(p->data));
    curl_slist_free_all(headers);
    for (auto& l : lines) wipe(l);

    // A status of 0 means no response line arrived, so the reply stays unanswered and any partial
    // body is wiped.
    if (status == 0) {
        wipe(sink.body);
        return reply;
    }
    reply.answered = true;
    reply.status = status;
    // A body cut off by the size limit or by a transport error still reports answered with its
    // status, but complete stays false and the body is left out.
    reply.complete = rc == CURLE_OK && !sink.too_long;
    if (reply.complete) reply.body = std::move(sink.body);
    return reply;
}

}  // namespace dz
