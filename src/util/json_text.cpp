/*
 * Wraps JSON text as a binary Json value marked with its own subtype, and finds that text again
 * inside a value.
 */
#include "util/json_text.h"

namespace dz {
namespace {
constexpr std::uint64_t kJsonTextSubtype = 0x4A534F4E;  // "JSON"
}

Json json_text_value(std::string text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    std::string().swap(text);  // one copy at a time
    return Json::binary(std::move(bytes), kJsonTextSubtype);
}

const std::vector<std::uint8_t>* json_text_of(const Json& v) {
    if (!v.is_binary()) return nullptr;
    const auto& b = v.get_binary();
    // A binary value with no subtype, or another one, is ordinary binary data, not text.
    if (!b.has_subtype() || b.subtype() != kJsonTextSubtype) return nullptr;
    return &b;
}

}  // namespace dz
