#pragma once
// Unicode lower case (the full mapping), for comparing names as the user
// reads them.

#include <string>
#include <string_view>

namespace dz {

// `text` lower-cased by the full Unicode mapping; bytes that are not valid
// UTF-8 are read as U+FFFD first.
std::string unicode_lower(std::string_view text);

}  // namespace dz
