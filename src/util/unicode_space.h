#pragma once
// Unicode white space in UTF-8 text: trimming it, and counting characters as
// Unicode scalar values rather than bytes.

#include <cstddef>
#include <string_view>

namespace dz {

// The characters with the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// `s` without Unicode white space at either end. Bytes that are not valid
// UTF-8 are never white space.
std::string_view trim_unicode_space(std::string_view s);

// The number of scalar values in valid UTF-8 text.
size_t count_scalars(std::string_view s);

}  // namespace dz
