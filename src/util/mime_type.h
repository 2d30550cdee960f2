#pragma once
// The MIME type of an image file by its extension, for data URLs of images
// (clipboard captures, launcher previews).

#include <optional>
#include <string_view>

namespace dz {

// "png" gives "image/png", "jpg"/"jpeg"/"jfif" "image/jpeg", and so on for
// gif, bmp, webp, avif, svg and ico; any other extension has none. The
// extension comes without the dot and is compared exactly, so callers pass
// it in lower case.
std::optional<std::string_view> mime_for_extension(std::string_view extension);

}  // namespace dz
