#pragma once
// A reply value that is already JSON text (valid UTF-8, one JSON value),
// passed to the page as it is instead of being read into a Json and written
// again: a large document then costs one copy of its text, not three. It is
// held as a binary value of a subtype of its own, which nothing else makes.

#include "util/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dz {

Json json_text_value(std::string text);

// The text of a json_text_value; null for any other value.
const std::vector<std::uint8_t>* json_text_of(const Json& v);

}  // namespace dz
