#include "clipboard/clipboard_commands.h"

#include "clipboard/own_write.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "util/base64.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace dz {

std::string clip_write_error_text(const ClipWrite& w) {
    switch (w.failure) {
        case ClipWriteFailure::None: return {};
        case ClipWriteFailure::Busy: return kClipBusyError;
        case ClipWriteFailure::TextNotPlaced: return std::string(kClipUnknownErrorPrefix) + kClipTextNotPlaced;
        case ClipWriteFailure::Conversion: return kClipConversionError;
        case ClipWriteFailure::Other: break;
    }
    return std::string(kClipUnknownErrorPrefix) + w.detail;
}

namespace {

Json answer(const ClipWrite& w) {
    if (w.ok()) return Json(nullptr);
    return Json(clip_write_error_text(w));
}

// The final path of an existing item, links resolved; none when it cannot
// be resolved.
std::optional<std::string> resolved_path(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return std::nullopt;
    return std::string(buf);
}

// Checked pixels onto the clipboard, stamped before and after.
Json write_image(ClipboardAccess& clip, const RgbaImage& image) {
    stamp_own_clipboard_write(now_ms());
    ClipWrite w = clip.write_image(image);
    stamp_own_clipboard_write(now_ms());
    return answer(w);
}

}  // namespace

Json copy_clip(ClipboardAccess& clip, const std::string& content) {
    stamp_own_clipboard_write(now_ms());
    ClipWrite w = clip.write_text(content);
    stamp_own_clipboard_write(now_ms());
    return answer(w);
}

Json copy_image(ClipboardAccess& clip, uint32_t width, uint32_t height, const std::string& rgba_b64) {
    auto bytes = base64_decode(rgba_b64);
    if (!bytes) return Json(bytes.message());
    if (width == 0 || height == 0 || bytes->size() != uint64_t(width) * height * 4) return Json(kClipInvalidImage);
    return write_image(clip, RgbaImage{width, height, std::move(*bytes)});
}

Json copy_encoded_image(ClipboardAccess& clip, const std::string& encoded_b64) {
    auto bytes = base64_decode(encoded_b64);
    if (!bytes) return Json(bytes.message());
    auto image = clip.decode_picture(std::string(bytes->begin(), bytes->end()));
    if (!image || image->width == 0 || image->height == 0 ||
        image->rgba.size() != uint64_t(image->width) * image->height * 4)
        return Json(kClipInvalidImage);
    image->copied_width = image->copied_height = 0;
    return write_image(clip, *image);
}

Json copy_files(ClipboardAccess& clip, const std::vector<std::string>& paths) {
    std::vector<std::string> existing;
    for (const auto& p : paths) {
        struct stat st {};
        if (!p.empty() && ::stat(p.c_str(), &st) == 0) existing.push_back(p);
    }
    if (existing.empty()) return Json(kClipFilesNotFound);
    stamp_own_clipboard_write(now_ms());
    std::vector<std::string> resolved;
    for (const auto& p : existing)
        if (auto r = resolved_path(p)) resolved.push_back(std::move(*r));
    ClipWrite w = resolved.empty() ? ClipWrite::fail(ClipWriteFailure::Conversion) : clip.write_files(resolved);
    stamp_own_clipboard_write(now_ms());
    return answer(w);
}

namespace {

ClipboardAccess* access_of(Call& call) { return call.app().states.try_get<ClipboardAccess>(); }

Outcome from(const Json& j) {
    if (j.is_null()) return Outcome::null();
    return Outcome::error(j.get<std::string>());
}

constexpr const char* kNoClipboard = "Unknown error while interacting with the clipboard: no clipboard";

}  // namespace

void register_clipboard_commands(CommandTable& t) {
    t.add("copy_clip", Mode::Sync, [](Call& c) {
        std::string content = c.text("content");
        auto* clip = access_of(c);
        if (!clip) return Outcome::error(kNoClipboard);
        return from(copy_clip(*clip, content));
    });
    t.add("copy_image", Mode::Sync, [](Call& c) {
        // A page may send its compressed picture in `encoded` instead of
        // `width`, `height` and `rgba`; a call with `rgba` is read as before.
        if (!c.args().contains("rgba") && c.args().contains("encoded")) {
            std::string encoded = c.text("encoded");
            auto* clip = access_of(c);
            if (!clip) return Outcome::error(kNoClipboard);
            return from(copy_encoded_image(*clip, encoded));
        }
        uint32_t w = c.u32("width");
        uint32_t h = c.u32("height");
        std::string rgba = c.text("rgba");
        auto* clip = access_of(c);
        if (!clip) return Outcome::error(kNoClipboard);
        return from(copy_image(*clip, w, h, rgba));
    });
    t.add("copy_files", Mode::Sync, [](Call& c) {
        std::vector<std::string> paths = c.texts("paths");
        auto* clip = access_of(c);
        if (!clip) return Outcome::error(kNoClipboard);
        return from(copy_files(*clip, paths));
    });
}

}  // namespace dz
