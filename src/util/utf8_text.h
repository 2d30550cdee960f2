#pragma once
// Reading bytes of unknown origin (file names, file contents, a child's
// output) as UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace dz {

// `bytes` as UTF-8, each invalid sequence (maximal subpart) replaced by
// U+FFFD, as a browser's TextDecoder reads it; a character cut at the end
// becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Valid UTF-8 `text` cut to at most `units` UTF-16 code units, never inside
// a character.
std::string_view cut_utf16_units(std::string_view text, size_t units);

// Valid UTF-8 `text` cut to at most `scalars` scalar values.
std::string_view cut_scalars(std::string_view text, size_t scalars);

// Decodes the next scalar of valid UTF-8 `s` at `i` and advances `i`.
char32_t next_scalar(std::string_view s, size_t& i);

// Appends `c` to `out` as UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace dz
