/*
 * Serves three network commands that fetch from fixed hosts. Each checks the caller's input,
 * parses the https address it will fetch and checks its host and port, fetches it through the
 * injected get function with a body cap, and turns the reply or failure into an Outcome. Failures
 * are JSON objects with a code (refused, unreachable, too_large or not_image) and a message.
 * WebServices holds the host table, the transfer and parsing functions and the caps, and is read
 * from the app's states on each call.
 */
#include "web/web_services.h"

#include "core/dispatcher.h"
#include "media/media_art.h"
#include "util/utf8_text.h"

#include <cctype>

namespace dz {

namespace {

constexpr size_t kWebMaxPath = 4096;
constexpr size_t kWebMaxPictureUrl = 2048;

Outcome web_failure(std::string code, std::string message) {
    Json e = Json::object();
    e["code"] = std::move(code);
    e["message"] = std::move(message);
    return Outcome::error_value(std::move(e));
}

Outcome web_refusal(std::string why) { return web_failure("refused", std::move(why)); }

// Printable ASCII only: no space, control character, backslash or byte of a
// character outside ASCII (a page writes those percent-encoded).
bool printable_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7f || c == '\\') return false;
    return true;
}

// The composed address, when it still names the service's own host and port.
std::optional<UrlParts> service_url(const WebServices& s, const std::string& host, const std::string& path) {
    if (!s.parse_url) return std::nullopt;
    // Parsing the host alone gives the reference host and port. A path that the parser reads as
    // changing either of them, or as adding credentials, yields no address.
    auto base = s.parse_url("https://" + host + "/");
    auto url = s.parse_url("https://" + host + path);
    if (!base || !url) return std::nullopt;
    if (url->scheme != "https" || url->credentials || url->host != base->host || url->port != base->port)
        return std::nullopt;
    return url;
}

struct CappedReply {
    std::optional<Outcome> failed;
    GetReply reply;
};

CappedReply fetch_capped(const WebServices& s, const std::string& url, size_t max_body, const char* accept) {
    CappedReply f;
    if (!s.get) {
        f.failed = web_failure("unreachable", "no transfer layer");
        return f;
    }
    GetRequest req;
    req.url = url;
    req.accept = accept;
    req.ca_file = s.ca_file;
    req.limit = s.limit;
    req.max_body = max_body;
    HttpsOutcome out = s.get(req);
    // Only a transfer failure counts here; an HTTP error status still arrives as a reply for the
    // caller to judge.
    if (out.failure == HttpsFailure::TooLarge)
        f.failed = web_failure("too_large", out.error);
    else if (out.failure != HttpsFailure::None)
        f.failed = web_failure("unreachable", out.error);
    else
        f.reply = std::move(out.reply);
    return f;
}

Outcome image_data_at(const WebServices& s, const std::string& url) {
    CappedReply f = fetch_capped(s, url, kWebImageMaxBytes, "image/*");
    if (f.failed) return *f.failed;
    if (f.reply.status < 200 || f.reply.status > 299)
        return web_failure("not_image", "HTTP " + std::to_string(f.reply.status));
    // The type is sniffed from the body rather than taken from the server, and the image comes
    // back as a data URL.
    auto mime = sniff_image_mime(f.reply.body);
    if (!mime) return web_failure("not_image", "the answer is no image");
    return Outcome::value_of(Json(art_data_url(*mime, f.reply.body)));
}

bool plain_host_name(std::string_view site) {
    // 253 is the longest DNS name. Allowing only letters, digits, dots and hyphens keeps the site
    // from adding query parameters to the favicon address.
    if (site.empty() || site.size() > 253 || site.front() == '.' || site.front() == '-') return false;
    for (unsigned char c : site)
        if (!std::isalnum(c) && c != '.' && c != '-') return false;
    return true;
}

}  // namespace

WebServices default_web_services(HttpsGet get, ParseUrl parse_url) {
    WebServices s;
    // web_get reaches only these hosts, chosen by service name.
    s.hosts = {
        {"geocoding", "geocoding-api.open-meteo.com"},
        {"forecast", "api.open-meteo.com"},
        {"ip_primary", "ipwho.is"},
        {"ip_secondary", "get.geojs.io"},
        {"rates", "api.frankfurter.dev"},
        {"dictionary_pt", "pt.wiktionary.org"},
        {"dictionary_es", "es.wiktionary.org"},
        {"dictionary_en", "en.wiktionary.org"},
    };
    s.favicon_host = "www.google.com";
    s.picture_domain = "googleusercontent.com";
    s.get = std::move(get);
    s.parse_url = std::move(parse_url);
    return s;
}

Outcome web_get(const WebServices& s, const std::string& service, const std::string& path) {
    auto host = s.hosts.find(service);
    if (host == s.hosts.end()) return web_refusal("unknown service: " + echoed_command_name(service));
    // The path must begin with a single slash, stay within 4096 bytes and be printable ASCII. The
    // status and body are returned as they came, with the body made valid UTF-8.
    if (path.size() > kWebMaxPath || !path.starts_with("/") || path.starts_with("//") || !printable_ascii(path))
        return web_refusal("not a path");
    auto url = service_url(s, host->second, path);
    if (!url) return web_refusal("not a path");
    CappedReply f = fetch_capped(s, url->url, kWebMaxBody, "application/json");
    if (f.failed) return *f.failed;
    Json out = Json::object();
    out["status"] = f.reply.status;
    out["body"] = lossy_utf8(f.reply.body);
    return Outcome::value_of(std::move(out));
}

Outcome web_favicon(const WebServices& s, const std::string& site, uint32_t size) {
    // Sizes from 16 to 256 pixels are accepted.
    if (!plain_host_name(site) || size < 16 || size > 256) return web_refusal("not a site");
    auto url = service_url(s, s.favicon_host, "/s2/favicons?domain=" + site + "&sz=" + std::to_string(size));
    if (!url) return web_refusal("not a site");
    return image_data_at(s, url->url);
}

Outcome web_picture(const WebServices& s, const std::string& text) {
    if (text.size() > kWebMaxPictureUrl || !printable_ascii(text) || !s.parse_url) return web_refusal("not a picture address");
    auto url = s.parse_url(text);
    const std::string& domain = s.picture_domain;
    if (!url || domain.empty() || url->scheme != "https" || url->credentials || url->port != s.picture_port)
        return web_refusal("not a picture address");
    const std::string& h = url->host;
    // The host must be the domain itself or end in a dot plus the domain.
    // lh3.googleusercontent.com passes; xgoogleusercontent.com does not, as the character before
    // the domain is x.
    bool inside = h == domain || (h.size() > domain.size() + 1 && h.ends_with(domain) && h[h.size() - domain.size() - 1] == '.');
    if (!inside) return web_refusal("not a picture address");
    return image_data_at(s, url->url);
}

void register_web_commands(CommandTable& t) {
    // Each handler reads the shared WebServices state and passes the call's named arguments
    // through.
    t.add("web_get", Mode::Network, [](Call& c) {
        return web_get(c.app().states.get<WebServices>(), c.text("service"), c.text("path"));
    });
    t.add("web_favicon", Mode::Network, [](Call& c) {
        return web_favicon(c.app().states.get<WebServices>(), c.text("site"), c.u32("size"));
    });
    t.add("web_picture", Mode::Network, [](Call& c) {
        return web_picture(c.app().states.get<WebServices>(), c.text("url"));
    });
}

}  // namespace dz
