#pragma once
// What one clipboard change sends to the page: the capture (`ClipCapture`,
// the payload of `clip_copied`), chosen among the clipboard's file list, text
// and image, and cut to the sizes the page can take.

#include "platform/clipboard_access.h"
#include "util/json.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

inline constexpr int CAPTURE_ATTEMPTS = 14;
inline constexpr std::chrono::milliseconds CAPTURE_RETRY_PAUSE{80};
inline constexpr size_t CLIP_TEXT_MAX_CHARS = 20000;
inline constexpr uint32_t CLIP_IMAGE_MAX_SIDE = 720;
inline constexpr size_t CLIP_FILES_MAX = 200;
inline constexpr uint64_t CLIP_IMAGE_FILE_MAX_BYTES = 15728640;

// The image MIME type of a lower-case file extension, if it is one.
using MimeLookup = std::function<std::optional<std::string_view>(std::string_view extension)>;

struct CaptureDeps {
    MimeLookup mime_for_extension;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The first `max` code points of UTF-8 text.
std::string cut_code_points(std::string_view text, size_t max);

// The image shrunk by averaging boxes of pixels so that its longer side is
// `max_side`; unchanged when both sides fit.
RgbaImage box_downscale(const RgbaImage& image, uint32_t max_side = CLIP_IMAGE_MAX_SIDE);

// The last component of a path; `whole_when_none` gives the path itself for
// one that has none (the root).
std::string path_name(const std::string& path, bool whole_when_none);

// The lower-cased extension of a path's last component; none when the name
// has no dot other than a leading one.
std::optional<std::string> path_extension(const std::string& path);

// The captures, keys in sorted order.
Json text_capture(std::string_view text);
Json image_capture(const RgbaImage& image);
// A non-empty file list: one image file sent whole, else the entries.
Json files_capture(const std::vector<std::string>& paths, const MimeLookup& mime_for_extension);

// Reads the clipboard (up to CAPTURE_ATTEMPTS tries while it is busy) and
// builds the capture; nothing when there is nothing to send.
std::optional<Json> capture_clipboard(ClipboardAccess& clip, const CaptureDeps& deps);

}  // namespace dz
