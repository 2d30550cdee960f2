/*
 * Turns a file URL back into the raw bytes of a local path: it checks the scheme and the slash
 * count, percent-decodes the rest onto a leading slash, and refuses a decoded NUL.
 */
#include "util/file_url.h"

namespace dz {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> path_of_file_url(std::string_view url) {
    if (url.substr(0, 5) != "file:") return std::nullopt;
    std::string_view rest = url.substr(5);
    size_t slashes = 0;
    while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
    if (slashes != 1 && slashes != 3) return std::nullopt;  // two slashes start a host part
    rest.remove_prefix(slashes);
    std::string bytes = "/";
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
            bytes += char(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
            i += 2;
        } else {
            bytes += rest[i];
        }
    }
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    return bytes;
}

}  // namespace dz
