/*
 * Reads a page call's arguments and builds the shell's one-line error texts. read_page_arguments
 * splits the page's text into parsed arguments, a raw payload or a refusal, which Call then holds.
 * Every required reader goes through member, which throws ArgumentError for a refusal, a raw
 * payload, non-object arguments or a missing key; invalid throws when the value has the wrong
 * type. Every error echoes the command name through echoed_command_name.
 */
#include "core/command.h"

#include <cmath>
#include <utility>

namespace dz {

namespace {

constexpr size_t kEchoedNameBytes = 64;

// The code point of the UTF-8 sequence at `s[i]` and its length; a byte that
// starts no valid sequence is itself, one byte long.
std::pair<uint32_t, size_t> code_point_at(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    // The lead byte gives the length: 0xC3 >> 5 is 0x6, so two bytes. A continuation byte or 0xF8
    // and above counts as one byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text falls back to its lead byte alone.
    if (len == 1 || i + len > s.size()) return {c, 1};
    // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For
    // C3 A9 this gives (0x03 << 6) | 0x29 = 0xE9.
    uint32_t cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {c, 1};
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    return {cp, len};
}

}  // namespace

std::string echoed_command_name(std::string_view name) {
    // A name from a page may be anything: it is cut short, on a character
    // boundary, and every control character or line break is written as an
    // escape, so the error stays one short line.
    bool cut = false;
    // Index 64 is the first byte dropped. While it is a continuation byte, the cut moves back so
    // no character is split. A two-byte character at bytes 63 and 64 leaves 63 bytes.
    if (name.size() > kEchoedNameBytes) {
        size_t end = kEchoedNameBytes;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name = name.substr(0, end);
        cut = true;
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < name.size();) {
        auto [cp, len] = code_point_at(name, i);
        // C0 controls, DEL, C1 controls and U+2028/U+2029.
        const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
        // A stray byte of 0x80 and above comes back as itself with length 1 and is copied, not
        // escaped. Only properly encoded C1 characters are written as escapes.
        if (!control || (len == 1 && cp >= 0x80)) {
            out.append(name.substr(i, len));
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(cp >> shift) & 0xF]);
        }
        i += len;
    }
    if (cut) out += "\u2026";
    return out;
}

std::string command_not_found_error(std::string_view name) {
    return "command " + echoed_command_name(name) + " not found";
}

std::string missing_argument_error(std::string_view command, std::string_view key) {
    return "command " + echoed_command_name(command) + " missing required argument " + std::string(key);
}

std::string raw_payload_error(std::string_view command, std::string_view key) {
    return "command " + echoed_command_name(command) + " cannot read argument " + std::string(key) +
           " from a raw byte payload";
}

std::string invalid_argument_error(std::string_view command, std::string_view key, std::string_view why) {
    std::string line = "invalid argument " + std::string(key) + " for command " + echoed_command_name(command) +
                       ": " + std::string(why);
    // The name is already escaped, but key and why are not, so any line break in them becomes a
    // space.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

namespace {

// Numbers and booleans show their value; strings, arrays and objects show only their kind.
std::string type_name(const Json& v) {
    if (v.is_number_unsigned() || v.is_number_integer()) return "integer " + v.dump();
    if (v.is_number_float()) return "number " + v.dump();
    if (v.is_string()) return "a string";
    if (v.is_boolean()) return std::string("boolean ") + (v.get<bool>() ? "true" : "false");
    if (v.is_null()) return "null";
    if (v.is_array()) return "an array";
    return "an object";
}

}  // namespace

PageArguments read_page_arguments(std::string_view text) {
    ReadRules rules;
    rules.last_member_wins = true;
    rules.replace_lone_surrogates = true;
    // The last repeated member wins, as in JSON.parse. A lone surrogate becomes U+FFFD.
    StrictParse parsed = parse_json(text, rules);
    PageArguments out;
    if (parsed.value) out.args = std::move(*parsed.value);
    else if (parsed.too_deep) out.refusal = parsed.error;
    else out.raw = true;  // not JSON: treated like raw bytes
    return out;
}

const Json* Call::member(std::string_view key) const {
    // Checks run in order: refusal, then raw payload, then shape. Non-object arguments such as an
    // array or null read as a missing argument.
    if (!refusal_.empty()) throw ArgumentError(invalid_argument_error(command_, key, refusal_));
    if (raw_) throw ArgumentError(raw_payload_error(command_, key));
    if (!args_.is_object()) throw ArgumentError(missing_argument_error(command_, key));
    auto it = args_.find(std::string(key));
    if (it == args_.end()) throw ArgumentError(missing_argument_error(command_, key));
    return &*it;
}

void Call::invalid(std::string_view key, const std::string& why) const {
    throw ArgumentError(invalid_argument_error(command_, key, why));
}

std::string Call::text(std::string_view key) const {
    const Json* v = member(key);
    if (!v->is_string()) invalid(key, "expected a string, found " + type_name(*v));
    return v->get<std::string>();
}

bool Call::boolean(std::string_view key) const {
    const Json* v = member(key);
    if (!v->is_boolean()) invalid(key, "expected a boolean, found " + type_name(*v));
    return v->get<bool>();
}

uint32_t Call::u32(std::string_view key) const {
    const Json* v = member(key);
    // invalid is [[noreturn]], so falling through to it needs no return.
    if (auto n = as_u32(*v)) return *n;
    invalid(key, "expected an integer from 0 to 4294967295, found " + type_name(*v));
}

uint64_t Call::unsigned_int(std::string_view key) const {
    const Json* v = member(key);
    if (auto n = as_u64(*v)) return *n;
    invalid(key, "expected an integer from 0 to 18446744073709551615, found " + type_name(*v));
}

std::vector<std::string> Call::texts(std::string_view key) const {
    const Json* v = member(key);
    if (!v->is_array()) invalid(key, "expected an array of strings, found " + type_name(*v));
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        // One element that is not a string fails the whole read.
        if (!e.is_string()) invalid(key, "expected an array of strings, found an element that is " + type_name(e));
        out.push_back(e.get<std::string>());
    }
    return out;
}

Json Call::any(std::string_view key) const { return *member(key); }

// member points into args_, which this non-const method may change. A later read of the same key
// sees whatever the move leaves there.
Json Call::take(std::string_view key) { return std::move(*const_cast<Json*>(member(key))); }

Json Call::object(std::string_view key) const {
    const Json* v = member(key);
    if (!v->is_object()) invalid(key, "expected an object, found " + type_name(*v));
    return *v;
}

// Refusal and raw payload still throw. Unlike member, non-object arguments, a missing key or null
// give nothing.
std::optional<double> Call::optional_number(std::string_view key) const {
    if (!refusal_.empty()) throw ArgumentError(invalid_argument_error(command_, key, refusal_));
    if (raw_) throw ArgumentError(raw_payload_error(command_, key));
    if (!args_.is_object()) return std::nullopt;
    auto it = args_.find(std::string(key));
    if (it == args_.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) invalid(key, "expected a number or null, found " + type_name(*it));
    // Integers convert to double; values above 2^53 may lose precision.
    return it->get<double>();
}

}  // namespace dz
