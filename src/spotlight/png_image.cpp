/*
 * Encodes RGBA pixels as a minimal PNG. Each row gets a leading no-filter byte, the rows go into a
 * zlib stream of stored (uncompressed) deflate blocks, and the signature, IHDR, IDAT and IEND
 * chunks are written, each with its CRC-32. make_opaque_when_alpha_is_missing sets every alpha
 * byte to 255 when all of them are zero, so an image with no alpha data is not encoded as fully
 * transparent.
 */
#include "spotlight/png_image.h"

#include <array>
#include <cstdint>

namespace dz {

namespace {

const std::array<uint32_t, 256>& crc_table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // Each entry is the CRC of one byte value after eight shift steps, so crc32_update
            // needs one lookup per byte.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

uint32_t crc32_update(uint32_t crc, std::string_view bytes) {
    const auto& t = crc_table();
    for (unsigned char b : bytes) crc = t[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put_u32(std::string& out, uint32_t v) {
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

uint32_t adler32(std::string_view bytes) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        // Reducing at every step keeps a and b below 65521, so neither sum can overflow 32 bits.
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

}  // namespace

void write_png_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, uint32_t(data.size()));
    out.append(type);
    out.append(data);
    // The CRC covers the type and the data but not the length; it starts at all ones and is
    // inverted at the end.
    uint32_t crc = crc32_update(0xFFFFFFFFu, type);
    crc = crc32_update(crc, data);
    put_u32(out, crc ^ 0xFFFFFFFFu);
}

std::string encode_png(const IconPixels& image) {
    const size_t row = size_t(image.width) * 4;
    std::string raw;
    // Each row holds one filter byte plus width*4 pixel bytes: a 64x64 icon gives 64 rows of 257
    // bytes, 16448 in all.
    raw.reserve((row + 1) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        raw += '\0';  // filter: none
        raw.append(reinterpret_cast<const char*>(image.pixels.data()) + y * row, row);
    }
    std::string z = "\x78\x01";
    size_t at = 0;
    // A do-while, so an image with no rows still gets one final block of length 0.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        bool last = at + n == raw.size();
        z += char(last ? 1 : 0);
        z += char(n & 0xFF);
        z += char(n >> 8);
        // After the block's length comes its ones' complement, both little-endian, as stored
        // deflate blocks require.
        z += char(~n & 0xFF);
        z += char((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // The Adler-32 of the uncompressed rows closes the zlib stream, written big-endian.
    put_u32(z, adler32(raw));

    std::string png = "\x89PNG\r\n\x1A\n";
    std::string ihdr;
    put_u32(ihdr, image.width);
    put_u32(ihdr, image.height);
    ihdr += char(8);  // bit depth
    ihdr += char(6);  // truecolour with alpha
    // Compression, filter and interlace methods are all zero.
    ihdr += '\0';
    ihdr += '\0';
    ihdr += '\0';
    write_png_chunk(png, "IHDR", ihdr);
    write_png_chunk(png, "IDAT", z);
    write_png_chunk(png, "IEND", {});
    return png;
}

void make_opaque_when_alpha_is_missing(IconPixels& image) {
    for (size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 0) return;
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
}

}  // namespace dz
