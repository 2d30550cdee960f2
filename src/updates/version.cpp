/*
 * Parses and compares dotted version texts. parse_version trims Unicode space, strips leading
 * 'v's, and cuts everything from the first '-' or '+'. It then splits the rest on dots and reads
 * each part with next_version_part. version_greater pads the shorter list with zeros and compares
 * the parts left to right.
 */
#include "updates/version.h"

#include "util/unicode_space.h"

#include <algorithm>

namespace dz {

std::optional<uint64_t> next_version_part(std::string_view part) {
    if (part.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // value*10+digit fits exactly when value ≤ (UINT64_MAX−digit)/10: "18446744073709551615"
        // is accepted, and "18446744073709551616" gives none.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::vector<uint64_t>> parse_version(std::string_view text) {
    text = trim_unicode_space(text);
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    // "v1.2.3-beta+5" becomes "1.2.3"; several leading v's are all removed, so "vv2" becomes "2".
    if (size_t cut = text.find_first_of("-+"); cut != std::string_view::npos) text = text.substr(0, cut);
    std::vector<uint64_t> parts;
    // An empty part anywhere fails the whole text, so "", "1." and "1..2" all give none.
    for (;;) {
        size_t dot = text.find('.');
        auto part = next_version_part(text.substr(0, dot));
        if (!part) return std::nullopt;
        parts.push_back(*part);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

bool version_greater(std::string_view offered, std::string_view current) {
    auto a = parse_version(offered);
    auto b = parse_version(current);
    if (!a || !b) return false;
    // Padding makes "1.2" equal to "1.2.0", so neither is greater. Parts compare as numbers, so
    // "1.10" is greater than "1.9".
    size_t n = std::max(a->size(), b->size());
    a->resize(n, 0);
    b->resize(n, 0);
    for (size_t i = 0; i < n; ++i)
        if ((*a)[i] != (*b)[i]) return (*a)[i] > (*b)[i];
    return false;
}

}  // namespace dz
