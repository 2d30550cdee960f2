#pragma once
// Cutting UTF-8 text to its first n Unicode scalar values.

#include <cstddef>
#include <string>
#include <string_view>

namespace dz {

// The first `n` scalar values of `s`; a lead byte starts a value, so text
// that is not valid UTF-8 is still cut at a byte boundary, never past its end.
inline std::string first_scalars(std::string_view s, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) {
            if (count == n) return std::string(s.substr(0, i));
            ++count;
        }
    }
    return std::string(s);
}

}  // namespace dz
