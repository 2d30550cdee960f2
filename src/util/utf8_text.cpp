/*
 * Turns arbitrary bytes into valid UTF-8 and then works on that valid text. lossy_utf8 checks each
 * sequence with valid_sequence and replaces the bad ones. next_scalar, the two cut functions and
 * append_utf8 decode or encode on the assumption that their input is already valid.
 */
#include "util/utf8_text.h"

namespace dz {

namespace {

// Length of the valid sequence starting at s[i], or 0 when the bytes there
// start no valid sequence; `sub` receives the length of its maximal valid
// prefix (at least 1) for the replacement rule.
size_t valid_sequence(std::string_view s, size_t i, size_t& sub) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    sub = 1;
    if (c < 0x80) return 1;
    size_t need;
    // lo and hi bound the second byte only. E0 and F0 raise lo to refuse overlong forms, ED lowers
    // hi to refuse surrogates, and F4 lowers hi to stay at or below U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    else return 0;
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        unsigned char n = b(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (n < l || n > h) return 0;
        // sub grows with each accepted continuation byte. For E2 82 at the end of input, sub is 2
        // when the missing third byte returns 0, so both bytes become one U+FFFD.
        sub = k + 1;
    }
    return need + 1;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t sub = 1;
        size_t n = valid_sequence(bytes, i, sub);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            // Skipping only the maximal valid prefix lets the next byte start afresh. F0 80 gives
            // two U+FFFD, since 80 is below F0's lo of 90.
            i += sub;
        }
    }
    return out;
}

char32_t next_scalar(std::string_view s, size_t& i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return ++i, c;
    if (c < 0xE0 && i + 1 < s.size()) {
        char32_t v = (char32_t(c & 0x1F) << 6) | (b(i + 1) & 0x3F);
        i += 2;
        return v;
    }
    if (c < 0xF0 && i + 2 < s.size()) {
        char32_t v = (char32_t(c & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        i += 3;
        return v;
    }
    if (i + 3 < s.size()) {
        char32_t v = (char32_t(c & 0x07) << 18) | (char32_t(b(i + 1) & 0x3F) << 12) |
                     (char32_t(b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
        i += 4;
        return v;
    }
    // When fewer bytes remain than the lead byte calls for, decoding stops at the end of the text.
    i = s.size();
    return 0xFFFD;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // For U+00E9, C0|3 is C3 and 80|29 is A9.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string_view cut_utf16_units(std::string_view text, size_t units) {
    size_t used = 0, i = 0;
    while (i < text.size()) {
        size_t at = i;
        char32_t c = next_scalar(text, i);
        // A scalar at or above U+10000 takes a surrogate pair, two units. With units 2, "a"
        // followed by U+1F600 cuts to "a", since 1 + 2 exceeds 2.
        size_t w = c >= 0x10000 ? 2 : 1;
        if (used + w > units) return text.substr(0, at);
        used += w;
    }
    return text;
}

std::string_view cut_scalars(std::string_view text, size_t scalars) {
    size_t i = 0;
    for (size_t n = 0; n < scalars && i < text.size(); ++n) next_scalar(text, i);
    return text.substr(0, i);
}

}  // namespace dz
