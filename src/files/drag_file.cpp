#include "files/drag_file.h"

#include "util/base64.h"
#include "util/private_file.h"
#include "util/unicode_space.h"


namespace dz {

Result<std::string> internet_shortcut(const std::string& link) {
    const std::string_view url = trim_unicode_space(link);
    if (url.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return Result<std::string>::fail("link inválido");
    return Result<std::string>("[InternetShortcut]\r\nURL=" + std::string(url) + "\r\n");
}

Result<std::filesystem::path> prepare_drag_file(const std::filesystem::path& data_dir, const std::string& kind,
                                                uint64_t id, const std::string& content) {
    using R = Result<std::filesystem::path>;
    const std::filesystem::path folder = data_dir / "drag";
    if (Status s = make_private_folder(folder); !s) return R::fail(s.message());
    const std::string base = "morvek-" + std::to_string(id);

    std::string file;
    std::string bytes;
    if (kind == "link") {
        auto text = internet_shortcut(content);
        if (!text) return R::fail(text.message());
        file = base + ".url";
        bytes = std::move(*text);
    } else if (kind == "text" || kind == "color") {
        file = base + ".txt";
        bytes = content;
    } else if (kind == "image") {
        const size_t comma = content.find(',');
        if (comma == std::string::npos) return R::fail("imagem inválida");
        const std::string_view head(content.data(), comma);
        const std::string ext = head.find("image/png") != std::string_view::npos    ? "png"
                                : head.find("image/webp") != std::string_view::npos ? "webp"
                                                                                    : "jpg";
        const std::string_view b64(content.data() + comma + 1, content.size() - comma - 1);
        if (b64.size() / 4 * 3 > DRAG_IMAGE_MAX_BYTES + 3) return R::fail("imagem inválida ou muito grande");
        auto decoded = base64_decode(b64);
        if (!decoded) return R::fail(decoded.message());
        bytes.assign(decoded->begin(), decoded->end());
        if (bytes.empty() || bytes.size() > DRAG_IMAGE_MAX_BYTES) return R::fail("imagem inválida ou muito grande");
        file = base + "." + ext;
    } else {
        return R::fail("tipo de item não suportado");
    }

    // A fresh private file renamed into place: whatever sat under the name
    // (a link planted there) is replaced, never written through.
    const std::filesystem::path target = folder / file;
    if (Status s = write_private_file(target, bytes); !s) return R::fail(s.message());
    return R(target);
}

}  // namespace dz
