/*
 * Parses a Content-Length value into a byte count.
 */
#include "platform/https_get.h"

namespace dz {

std::optional<uint64_t> parse_content_length(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : value) {
        // Any sign, inner space or other character rejects the whole value.
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Rejects before n*10+digit passes UINT64_MAX: with n = 1844674407370955161, a last digit
        // of 5 fits and 6 does not.
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

}  // namespace dz
