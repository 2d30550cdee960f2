#pragma once
// The outside services the pages read: a fixed table of hosts held here,
// never taken from a page. A page names a service and the path with query it
// wants; the host is the table's. Images come back as data: addresses.

#include "core/dispatcher.h"
#include "platform/https_get.h"
#include "platform/url_parts.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace dz {

// The largest answer a page is given, and the largest image.
inline constexpr size_t kWebMaxBody = 2u * 1024 * 1024;
inline constexpr size_t kWebImageMaxBytes = 512u * 1024;

struct WebServices {
    // Service name -> "host" or "host:port", reached over https.
    std::map<std::string, std::string, std::less<>> hosts;
    // Where site icons come from (a host like those above), and the domain
    // whose host or subdomains may serve account pictures, on this port.
    std::string favicon_host;
    std::string picture_domain;
    std::string picture_port = "443";
    std::string ca_file;  // trust only this CA (tests); empty for the system's store
    std::chrono::milliseconds limit{15000};
    HttpsGet get;
    ParseUrl parse_url;
};

// The program's own table.
WebServices default_web_services(HttpsGet get, ParseUrl parse_url);

// `{ status, body }` of one GET of `path` (starting with a single "/") at
// the service's host, or a rejection `{ code, message }` with code "refused"
// (an unknown service or a path that is not one), "too_large" or
// "unreachable".
Outcome web_get(const WebServices& services, const std::string& service, const std::string& path);

// A data: address of the site's icon (`site` a host name, `size` 16 to
// 256) or of an account picture at `url`; rejected as web_get is, and with
// "not_image" for an answer that is no image or an error status.
Outcome web_favicon(const WebServices& services, const std::string& site, uint32_t size);
Outcome web_picture(const WebServices& services, const std::string& url);

void register_web_commands(CommandTable& t);

}  // namespace dz
