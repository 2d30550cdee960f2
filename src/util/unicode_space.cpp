/*
 * Trims Unicode white space from both ends of UTF-8 text by decoding it scalar by scalar with a
 * local lenient decoder, and counts scalars by counting the bytes that are not continuation bytes.
 */
#include "util/unicode_space.h"

namespace dz {
namespace {

// Decodes the scalar value at s[i] and advances i past it; a byte that does
// not start a well-formed sequence decodes to U+FFFD and is skipped alone.
char32_t next_scalar(std::string_view s, size_t& i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    // The lead byte alone gives the length; a continuation byte or an unknown byte gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        i += 1;
        return 0xFFFD;
    }
    char32_t v = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            i += 1;
            return 0xFFFD;
        }
        v = (v << 6) | (b(i + k) & 0x3Fu);
    }
    i += len;
    return v;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        if (!is_unicode_space(next_scalar(s, next))) break;
        begin = next;
    }
    // end marks the byte after the last scalar that is not white space. For "  ab " begin is 2 and
    // end stops at 4, giving "ab"; all-space text gives an empty view.
    size_t end = begin, i = begin;
    while (i < s.size())
        if (!is_unicode_space(next_scalar(s, i))) end = i;
    return s.substr(begin, end - begin);
}

size_t count_scalars(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace dz
