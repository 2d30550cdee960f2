/*
 * Runs HTTPS GETs with libcurl, either buffering the body up to max_body or handing each chunk to
 * a streaming callback. perform() builds one easy handle per call, allows at most five redirects
 * and only to https, and adds optional stall and cancel checks; the header and body callbacks
 * share one Transfer record. Afterwards curl's code and the flags left in Transfer become one
 * HttpsFailure, and only an outcome without a failure carries status, reason and body.
 */
#include "platform/linux/curl_https_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <mutex>

namespace dz {

namespace {

// State for a single transfer: the callbacks write it, and perform() reads it once
// curl_easy_perform returns. The handle is kept so on_body can ask for the status code while the
// transfer runs.
struct Transfer {
    CURL* handle = nullptr;
    std::string body;
    size_t max_body = 0;
    bool too_large = false;
    std::string reason;
    std::optional<uint64_t> content_length;
    const HttpsChunk* on_chunk = nullptr;  // set when streaming
    bool error_status = false;             // streaming stopped at a status outside 2xx
    const std::function<bool()>* cancelled = nullptr;
    bool was_cancelled = false;
};

// Installed only when a cancel check is given; a true check sets was_cancelled, which perform()
// reports ahead of every other failure.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancelled && (*t->cancelled)()) {
        t->was_cancelled = true;
        return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    // While streaming, the status is checked on every chunk; a non-2xx answer stops the transfer
    // with error_status set, which perform() does not count as a failure.
    if (t->on_chunk) {
        long status = 0;
        curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            t->error_status = true;  // an error page is not the package: stop reading it
            return 0;
        }
        if (t->cancelled && (*t->cancelled)()) {
            t->was_cancelled = true;
            return 0;
        }
        // When the receiver returns false the transfer stops, and perform() reports Stopped.
        return (*t->on_chunk)(std::string_view(data, len), t->content_length) ? len : 0;
    }
    // The same check that cannot wrap as for a capped body: with max_body 100 and 90 bytes stored,
    // a 20-byte chunk sets too_large and returns 0.
    if (len > t->max_body - t->body.size()) {
        t->too_large = true;
        return 0;  // ends the transfer
    }
    t->body.append(data, len);
    return len;
}

// Keeps the reason phrase of the last status line (a redirect's is replaced
// by the final answer's).
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    constexpr std::string_view kLength = "content-length:";
    // Content-Length is matched case-insensitively and needs at least one character after the
    // colon; its value, without the line ending, goes to parse_content_length.
    if (line.size() > kLength.size()) {
        bool match = true;
        for (size_t i = 0; match && i < kLength.size(); ++i)
            match = std::tolower(static_cast<unsigned char>(line[i])) == kLength[i];
        if (match) {
            std::string_view v = line.substr(kLength.size());
            while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
            t->content_length = parse_content_length(v);
        }
    }
    // A new status line starts a new response, so the reason and length of an earlier redirect
    // answer are dropped. Example: "HTTP/1.1 404 Not Found\r\n" keeps "Not Found"; "HTTP/2
    // 200\r\n" has no second space and leaves the reason empty.
    if (line.starts_with("HTTP/")) {
        t->reason.clear();
        t->content_length.reset();
        size_t sp = line.find(' ');
        size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
        if (sp2 != std::string_view::npos) {
            std::string_view r = line.substr(sp2 + 1);
            while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.remove_suffix(1);
            for (char c : r)
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) t->reason.push_back(c);
        }
    }
    return size * n;
}

HttpsOutcome perform(const GetRequest& request, const HttpsChunk* on_chunk) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpsOutcome out;
    CURL* h = curl_easy_init();
    if (!h) {
        out.failure = HttpsFailure::Transport;
        out.error = "curl unavailable";
        return out;
    }
    Transfer t;
    t.handle = h;
    t.max_body = request.max_body;
    t.on_chunk = on_chunk;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    if (!request.accept.empty()) headers = curl_slist_append(headers, ("Accept: " + request.accept).c_str());
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limit.count()));
    // The stall check is on only when stall is positive: curl aborts when fewer than min_rate
    // bytes per second (at least 1) arrive for stall.count() seconds, and that ends as TimedOut.
    if (request.stall.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<uint64_t>(request.min_rate, 1)));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall.count()));
    }
    if (request.cancelled) {
        t.cancelled = &request.cancelled;
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    }
    // The cap on the announced size applies only when buffering, so max_body does not limit a
    // stream here.
    if (!on_chunk) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "DevoduZor");
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    // Order matters: a cancelled transfer also ends with an abort or write code, and a stop at an
    // error status and a stop by the receiver both give CURLE_WRITE_ERROR, so the flags are
    // checked before the plain codes.
    if (t.was_cancelled) {
        out.failure = HttpsFailure::Cancelled;
        out.error = "the transfer was cancelled";
    } else if (rc == CURLE_FILESIZE_EXCEEDED || t.too_large) {
        out.failure = HttpsFailure::TooLarge;
        out.error = "the answer is larger than " + std::to_string(request.max_body) + " bytes";
    } else if (rc == CURLE_WRITE_ERROR && t.error_status) {
        // not a failure of the transfer: the caller reads the status
    } else if (rc == CURLE_WRITE_ERROR && on_chunk) {
        out.failure = HttpsFailure::Stopped;
        out.error = "the receiver ended the transfer";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        out.failure = HttpsFailure::TimedOut;
        out.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    } else if (rc != CURLE_OK) {
        out.failure = HttpsFailure::Transport;
        out.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    }
    if (out.failure != HttpsFailure::None) return out;
    out.reply.status = status;
    out.reply.reason = std::move(t.reason);
    out.reply.body = std::move(t.body);
    return out;
}

}  // namespace

HttpsOutcome curl_https_get(const GetRequest& request) { return perform(request, nullptr); }

HttpsOutcome curl_https_stream(const GetRequest& request, const HttpsChunk& on_chunk) {
    return perform(request, &on_chunk);
}

}  // namespace dz
