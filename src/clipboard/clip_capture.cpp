#include "clipboard/clip_capture.h"

#include "platform/clipboard_formats.h"
#include "platform/image_shrink.h"
#include "util/base64.h"
#include "util/regular_file.h"
#include "util/unicode_space.h"

#include <cmath>
#include <sys/stat.h>

namespace dz {

std::string cut_code_points(std::string_view text, size_t max) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each code point starts with a byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == max) return std::string(text.substr(0, i));
            ++count;
        }
    }
    return std::string(text);
}

RgbaImage box_downscale(const RgbaImage& image, uint32_t max_side) {
    if (image.width <= max_side && image.height <= max_side) return image;
    RowShrinker shrinker(image.width, image.height, max_side);
    for (uint32_t y = 0; y < image.height; ++y) shrinker.add_row(image.rgba.data() + size_t(y) * image.width * 4);
    return shrinker.take();
}

std::string path_name(const std::string& path, bool whole_when_none) {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    size_t slash = p.rfind('/');
    std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (name.empty() || name == "/") return whole_when_none ? path : std::string();
    return std::string(name);
}

std::optional<std::string> path_extension(const std::string& path) {
    std::string name = path_name(path, false);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

Json text_capture(std::string_view text) {
    Json j = Json::object();
    j["kind"] = "text";
    j["text"] = to_valid_utf8(text);
    return j;
}

Json image_capture(const RgbaImage& image) {
    RgbaImage sent = box_downscale(image);
    Json j = Json::object();
    j["h"] = sent.height;
    j["kind"] = "image";
    // A read may have shrunk the picture already; the size as copied is kept.
    j["oh"] = image.copied_height ? image.copied_height : image.height;
    j["ow"] = image.copied_width ? image.copied_width : image.width;
    j["rgba"] = base64_encode(sent.rgba.data(), sent.rgba.size());
    j["w"] = sent.width;
    return j;
}

namespace {

std::optional<Json> image_file_capture(const std::string& path, const MimeLookup& mime_for_extension) {
    auto ext = path_extension(path);
    if (!ext || !mime_for_extension) return std::nullopt;
    auto mime = mime_for_extension(*ext);
    if (!mime) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (static_cast<uint64_t>(st.st_size) > CLIP_IMAGE_FILE_MAX_BYTES) return std::nullopt;
    auto bytes = read_regular_file(path, CLIP_IMAGE_FILE_MAX_BYTES);
    if (!bytes) return std::nullopt;
    Json j = Json::object();
    j["b64"] = base64_encode(*bytes);
    j["kind"] = "image_file";
    j["mime"] = std::string(*mime);
    j["name"] = to_valid_utf8(path_name(path, false));
    j["path"] = to_valid_utf8(path);
    return j;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

Json files_capture(const std::vector<std::string>& paths, const MimeLookup& mime_for_extension) {
    if (paths.size() == 1)
        if (auto j = image_file_capture(paths[0], mime_for_extension)) return std::move(*j);
    Json files = Json::array();
    for (size_t i = 0; i < paths.size() && i < CLIP_FILES_MAX; ++i) {
        Json e = Json::object();
        e["dir"] = is_directory(paths[i]);
        e["name"] = to_valid_utf8(path_name(paths[i], true));
        e["path"] = to_valid_utf8(paths[i]);
        files.push_back(std::move(e));
    }
    Json j = Json::object();
    j["files"] = std::move(files);
    j["kind"] = "files";
    j["total"] = paths.size();
    return j;
}

std::optional<Json> capture_clipboard(ClipboardAccess& clip, const CaptureDeps& deps) {
    for (int attempt = 0; attempt < CAPTURE_ATTEMPTS; ++attempt) {
        if (attempt > 0 && deps.sleep) deps.sleep(CAPTURE_RETRY_PAUSE);
        bool busy = false;

        auto files = clip.read_files();
        if (files.content && !files.content->empty()) return files_capture(*files.content, deps.mime_for_extension);
        if (!files.content && files.failure == ClipReadFailure::Busy) busy = true;

        std::optional<std::string> link;
        auto text = clip.read_text();
        if (!text.content && text.failure == ClipReadFailure::Busy) busy = true;
        if (text.content && !trim_unicode_space(*text.content).empty()) {
            std::string cut = cut_code_points(*text.content, CLIP_TEXT_MAX_CHARS);
            std::string_view t = trim_unicode_space(cut);
            bool one_line_link = t.find('\n') == std::string_view::npos &&
                                 (starts_with(t, "http://") || starts_with(t, "https://") || starts_with(t, "file:///"));
            if (!one_line_link) return text_capture(cut);
            link = std::move(cut);
        }

        auto image = clip.read_image(CLIP_IMAGE_MAX_SIDE);
        if (image.content && image.content->width > 0 && image.content->height > 0 &&
            image.content->rgba.size() == uint64_t(image.content->width) * image.content->height * 4)
            return image_capture(*image.content);
        if (link) return text_capture(*link);
        bool image_failed = image.content || image.failure != ClipReadFailure::NotAvailable;
        if (!busy && !image_failed) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace dz
