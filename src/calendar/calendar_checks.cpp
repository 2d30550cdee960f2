/*
 * Byte-level shape checks and encoding for calendar input: dates are never parsed into values,
 * only matched by position and allowed bytes, and check_new_event combines the checks for a new
 * event.
 */
#include "calendar/calendar_checks.h"

#include "util/unicode_space.h"

namespace dz {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_iso_timestamp(std::string_view s) {
    // The length bounds come first, so the reads at 4, 7 and 10 stay in range.
    if (s.size() < 20 || s.size() > 40) return false;
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T') return false;
    for (char c : s)
        if (!digit(c) && c != '+' && c != '-' && c != '.' && c != ':' && c != 'T' && c != 'Z') return false;
    return true;
}

std::string percent_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || digit(ch) || c == '-' || c == '.' ||
                           c == '_' || c == '~';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High nibble, then low: a space (32) gives 32>>4 = 2 and 32&15 = 0, so "%20".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

bool is_day_shape(std::string_view s) {
    if (s.size() != 10) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 4 || i == 7) {
            if (s[i] != '-') return false;
        } else if (!digit(s[i])) {
            return false;
        }
    }
    return true;
}

bool text_later(std::string_view a, std::string_view b) {
    // std::string_view compares as unsigned bytes (char_traits<char>::lt),
    // the prefix rule included.
    return a.compare(b) > 0;
}

std::optional<NewEvent> check_new_event(std::string_view title, std::string_view start, std::string_view end) {
    // All-day needs both ends as days; a day mixed with a timestamp fails the timestamp check
    // below.
    const bool all_day = is_day_shape(start) && is_day_shape(end);
    const std::string_view trimmed = trim_unicode_space(title);
    // The 160-byte limit applies to the untrimmed title.
    if (trimmed.empty() || title.size() > 160) return std::nullopt;
    if (!all_day && (!is_iso_timestamp(start) || !is_iso_timestamp(end))) return std::nullopt;
    // End must be strictly later as bytes: equal ends fail.
    if (!text_later(end, start)) return std::nullopt;
    return NewEvent{std::string(trimmed), std::string(start), std::string(end)};
}

bool is_request_id(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!digit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-') return false;
    return true;
}

bool is_authorisation_url(std::string_view url, std::string_view prefix) {
    // An empty prefix rejects every address.
    return !prefix.empty() && url.size() >= prefix.size() && url.substr(0, prefix.size()) == prefix;
}

}  // namespace dz
