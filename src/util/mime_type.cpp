/*
 * Maps an image file's extension to its MIME type by a linear, case-sensitive search of a fixed
 * table.
 */
#include "util/mime_type.h"

#include <utility>

namespace dz {

std::optional<std::string_view> mime_for_extension(std::string_view extension) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"png", "image/png"},   {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"}, {"jfif", "image/jpeg"},
        {"gif", "image/gif"},   {"bmp", "image/bmp"},    {"webp", "image/webp"}, {"avif", "image/avif"},
        {"svg", "image/svg+xml"}, {"ico", "image/x-icon"},
    };
    for (const auto& [ext, type] : kTypes)
        if (ext == extension) return type;
    // Upper-case "PNG" also ends here.
    return std::nullopt;
}

}  // namespace dz
