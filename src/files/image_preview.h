#pragma once
// A small image file as a data URL, for the cards of the Files tab.

#include "util/status.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

inline constexpr size_t IMAGE_PREVIEW_MAX_BYTES = 12582912;

// The preview type of a file extension (any letter case), or none.
std::optional<std::string> preview_mime_for_extension(std::string_view extension);

// "data:<type>;base64,<bytes>" for a regular file with a preview extension
// of at most IMAGE_PREVIEW_MAX_BYTES; none for anything else (a folder, a
// pipe, a device, a file too large). A failed read is its system text.
Result<std::optional<std::string>> read_file_image_preview(const std::string& path);

}  // namespace dz
