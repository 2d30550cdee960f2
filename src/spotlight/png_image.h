#pragma once
// PNG files of icons: 8-bit RGBA, the image data in stored (uncompressed)
// deflate blocks, so encoding costs a copy and two checksums.

#include "platform/app_catalog.h"

#include <string>
#include <string_view>

namespace dz {

// Appends one chunk: length, type, data, CRC-32 of type and data.
void write_png_chunk(std::string& out, std::string_view type, std::string_view data);

// The PNG file of `image` (straight RGBA, top-down).
std::string encode_png(const IconPixels& image);

// Icons drawn without any alpha (every alpha byte zero) become opaque.
void make_opaque_when_alpha_is_missing(IconPixels& image);

}  // namespace dz
