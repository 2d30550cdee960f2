#pragma once
// JSON types and the strict reader shared by every file format and command.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// Records keep their declared key order, so the program's JSON value is the
// insertion-ordered flavour. Maps built on the fly insert their keys sorted.
using Json = nlohmann::ordered_json;

struct StrictParse {
    std::optional<Json> value;
    std::string error;  // one line, empty on success
};

// Parses `text` as exactly one JSON value: a repeated object member, invalid
// UTF-8, or anything but white space after the value is an error. A leading
// byte-order mark is an error too (the files we read are written without one).
StrictParse parse_strict(std::string_view text);

// Integers written with a fraction or exponent (5.0, 5e0) are not integers.
// These helpers read the number kinds our records and commands use.
std::optional<uint32_t> as_u32(const Json& v);
std::optional<uint64_t> as_u64(const Json& v);

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates).
bool valid_utf8(std::string_view s);

// Compact text with non-ASCII kept as UTF-8 and invalid UTF-8 replaced.
std::string dump_compact(const Json& v);

}  // namespace dz
