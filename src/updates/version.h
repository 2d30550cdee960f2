#pragma once
// Version texts as the update feeds write them: dotted unsigned numbers,
// with a leading "v" and any pre-release or build suffix ignored.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dz {

// One dotted part as an unsigned 64-bit number: a non-empty run of ASCII
// digits (leading zeros allowed) within range, or none.
std::optional<uint64_t> next_version_part(std::string_view part);

// The numbers of a version text, or none when it is not a version.
std::optional<std::vector<uint64_t>> parse_version(std::string_view text);

// True when `offered` is newer than `current`; an unparsable text on either
// side never counts as newer.
bool version_greater(std::string_view offered, std::string_view current);

}  // namespace dz
