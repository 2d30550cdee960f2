/*
 * Encodes and decodes padded standard base64. Encoding packs each three bytes into 24 bits and
 * writes four six-bit symbols; a tail of one or two bytes ends in "==" or "=". Decoding first
 * checks every symbol, the length and the padding. It then shifts in six bits per symbol and emits
 * a byte whenever eight are available, rejecting non-zero bits left after the last byte.
 */
#include "util/base64.h"

namespace dz {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet. '=' and every other byte give -1.
int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(const uint8_t* data, size_t size) {
    std::string out;
    // Four symbols for each started group of three bytes: 5 bytes reserve 8 characters.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // A single trailing byte such as 0x4D becomes v = 0x4D0000, giving symbols 19 and 16, then
    // "==".
    if (size - i == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (size - i == 2) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
    using R = Result<std::vector<uint8_t>>;
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    const size_t body = text.size() - pad;
    // Symbols are checked before the length, so a bad symbol is reported even in a text of the
    // wrong length.
    for (size_t i = 0; i < body; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (symbol_value(c) < 0)
            return R::fail("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i) + ".");
    }
    // The length includes the padding, so an unpadded tail such as "TQ" is refused.
    if (text.size() % 4 != 0) return R::fail("Invalid input length.");
    if (pad > 0 && body % 4 < 2) return R::fail("Invalid padding.");
    std::vector<uint8_t> out;
    out.reserve(body / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    // Each symbol adds six bits, and a byte is taken once eight are held. At most 13 bits are ever
    // pending, so the bits shifted out of the 32-bit accumulator are already used.
    for (size_t i = 0; i < body; ++i) {
        acc = (acc << 6) | uint32_t(symbol_value(static_cast<unsigned char>(text[i])));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t((acc >> bits) & 0xFF));
        }
    }
    // Bits left over after the last whole byte must be zero, so every text
    // decodes from exactly one encoding.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return R::fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[body - 1])) +
                       ", offset " + std::to_string(body - 1) + ".");
    return out;
}

}  // namespace dz
