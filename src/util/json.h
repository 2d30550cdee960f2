#pragma once
// JSON types and the strict reader shared by every file format and command.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// Records keep their declared key order, so the program's JSON value is the
// insertion-ordered flavour. Maps built on the fly insert their keys sorted.
using Json = nlohmann::ordered_json;

// How deep arrays and objects may nest in anything we read. Writers and
// the page's reply recurse once per level, so the bound keeps them on the
// stack; no document of ours comes near it.
inline constexpr size_t kMaxJsonDepth = 512;

struct StrictParse {
    std::optional<Json> value;
    std::string error;       // one line, empty on success
    bool too_deep = false;   // well-formed as far as read, but nested beyond the bound
};

struct ReadRules {
    // A repeated member replaces the earlier one (as the page's JSON.parse
    // reads it) instead of being an error.
    bool last_member_wins = false;
    // A \u escape of an unpaired UTF-16 surrogate reads as U+FFFD (as the
    // page's TextEncoder writes it) instead of being an error.
    bool replace_lone_surrogates = false;
    size_t max_depth = kMaxJsonDepth;
};

// Parses `text` as exactly one JSON value nested at most `max_depth` deep:
// invalid UTF-8, a NUL byte anywhere, or anything but white space after the
// value is an error, and so is a repeated member unless the rules allow it.
// A leading byte-order mark is an error too (the files we read are written
// without one).
StrictParse parse_json(std::string_view text, const ReadRules& rules);

// parse_json over text read in pieces, so the whole text is never held:
// `read` fills up to `n` bytes at `buf` and returns how many, 0 at the end,
// or a negative number when reading failed (the result then says "read
// failed"; the caller knows why). Not for rules that replace surrogates.
using ReadPiece = std::function<std::ptrdiff_t(char* buf, size_t n)>;
StrictParse parse_json_stream(const ReadPiece& read, const ReadRules& rules);

// parse_json with the default (strict) rules.
StrictParse parse_strict(std::string_view text);

// The one-line error for a value nested beyond `max_depth`.
std::string too_deep_error(size_t max_depth = kMaxJsonDepth);

// JSON text with every \u escape of an unpaired surrogate (outside a valid
// high-low pair) replaced by \ufffd; everything else is copied as it is.
std::string replace_lone_surrogate_escapes(std::string_view text);

// Integers written with a fraction or exponent (5.0, 5e0) are not integers.
// These helpers read the number kinds our records and commands use.
std::optional<uint32_t> as_u32(const Json& v);
std::optional<uint64_t> as_u64(const Json& v);

// A single-precision value as our records and events carry it: null when
// not finite, else the double nearest to the float's shortest text, which
// the writer prints back as that text (59.9f is 59.9, not
// 59.900001525878906). The text is read without the C locale, so a desktop
// whose decimal point is a comma reads it the same.
Json float_json(float v);

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates).
bool valid_utf8(std::string_view s);

// Compact text with non-ASCII kept as UTF-8 and invalid UTF-8 replaced.
std::string dump_compact(const Json& v);

}  // namespace dz
