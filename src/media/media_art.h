#pragma once
// Album art: from the address a player gives to a data URL the page can show
// without reaching anything itself. Only bytes that are an image pass.

#include "platform/media_sessions.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

inline constexpr size_t kArtMaxBytes = 3000000;

// The image type the bytes begin with (PNG, JPEG, GIF, WebP, BMP, ICO,
// AVIF); none when they are not an image we know.
std::optional<std::string> sniff_image_mime(std::string_view bytes);

// The payload of a data: address (base64 or percent-encoded); none when it
// is malformed or decodes to more than `max_bytes`.
std::optional<std::string> decode_data_url(std::string_view url, size_t max_bytes);

// "data:<mime>;base64,<bytes in standard base64>".
std::string art_data_url(std::string_view mime, std::string_view bytes);

// One art load for the address: file:, http:, https: or data:, 1 to
// kArtMaxBytes bytes that are an image. None for anything else.
std::optional<std::string> load_track_art(MediaSessions& sessions, const std::string& art_url);

}  // namespace dz
