/*
 * Splits an absolute URL with libcurl's URL API into a lower-cased scheme and host, a port that
 * falls back to the scheme's default, a flag for any user, password or login options, and curl's
 * normalized form of the whole URL. If any of scheme, host, port or URL cannot be read, the result
 * is empty.
 */
#include "platform/linux/curl_url_parts.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace dz {

namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Copies one URL part; it gives none when curl fails or yields no text, and it frees curl's string
// after copying.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::optional<UrlParts> curl_url_parts(const std::string& url) {
    std::unique_ptr<CURLU, UrlFree> u(curl_url());
    if (!u) return std::nullopt;
    // No guessing of a scheme: only an absolute address parses.
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    UrlParts out;
    auto scheme = part(u.get(), CURLUPART_SCHEME, 0);
    auto host = part(u.get(), CURLUPART_HOST, 0);
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto whole = part(u.get(), CURLUPART_URL, 0);
    if (!scheme || !host || !port || !whole) return std::nullopt;
    out.scheme = lower(*scheme);
    out.host = lower(*host);
    out.port = *port;
    out.credentials = part(u.get(), CURLUPART_USER, 0).has_value() || part(u.get(), CURLUPART_PASSWORD, 0).has_value() ||
                      part(u.get(), CURLUPART_OPTIONS, 0).has_value();
    out.url = *whole;
    return out;
}

}  // namespace dz
