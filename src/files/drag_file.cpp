/*
 * Writes a clipboard item as a file named morvek-<id>.<ext> in the drag folder, and sweeps that
 * folder of copies whose clip is gone. prepare_drag_file picks the extension and bytes by kind and
 * writes them with write_private_file. copy_id recognises those same names on the way back, so
 * remove_orphan_drag_files touches only such copies and the temporaries of a write cut short.
 * clip_ids_of turns the page's document into the set of ids to keep.
 */
#include "files/drag_file.h"

#include "util/base64.h"
#include "util/private_file.h"
#include "util/unicode_space.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <string_view>

namespace dz {
namespace {

constexpr std::string_view kCopyPrefix = "morvek-";
constexpr std::string_view kCopyExtensions[] = {"txt", "url", "png", "webp", "jpg"};
constexpr size_t kTemporarySuffix = 7;  // "." and six characters (write_private_file)

// The clip id of a copy's file name, "morvek-<id>.<ext>"; none for any
// other name.
std::optional<uint64_t> copy_id(std::string_view name) {
    // substr on a name shorter than the prefix gives a shorter view that compares unequal; it does
    // not throw.
    if (name.substr(0, kCopyPrefix.size()) != kCopyPrefix) return std::nullopt;
    name.remove_prefix(kCopyPrefix.size());
    const size_t dot = name.find('.');
    // The first dot splits the name. "morvek-.txt" has an empty id and is rejected.
    // "morvek-5.txt.bak" gets extension "txt.bak", which is not known, so it is rejected too.
    if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
    const std::string_view ext = name.substr(dot + 1);
    bool known = false;
    for (std::string_view e : kCopyExtensions) known = known || ext == e;
    if (!known) return std::nullopt;
    uint64_t id = 0;
    // Every character before the dot must be a digit. "morvek-12a.png" stops at 'a', signs are
    // refused, and ids beyond uint64 give out-of-range; all of these fail.
    auto [end, err] = std::from_chars(name.data(), name.data() + dot, id);
    if (err != std::errc() || end != name.data() + dot) return std::nullopt;
    return id;
}

// What a write of a copy cut short left: "." + a copy's name + ".XXXXXX".
bool copy_temporary(std::string_view name) {
    // Example: ".morvek-7.png.a1B2c3" has 20 characters and a dot at index 13, and its inner part
    // "morvek-7.png" is a copy name. Names of 8 characters or fewer fail.
    if (name.size() <= 1 + kTemporarySuffix || name[0] != '.' || name[name.size() - kTemporarySuffix] != '.')
        return false;
    return copy_id(name.substr(1, name.size() - 1 - kTemporarySuffix)).has_value();
}

}  // namespace

Result<std::string> internet_shortcut(const std::string& link) {
    const std::string_view url = trim_unicode_space(link);
    // The length 3 keeps the NUL inside the set of searched characters.
    if (url.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return Result<std::string>::fail("link inválido");
    return Result<std::string>("[InternetShortcut]\r\nURL=" + std::string(url) + "\r\n");
}

Result<std::filesystem::path> prepare_drag_file(const std::filesystem::path& data_dir, const std::string& kind,
                                                uint64_t id, const std::string& content) {
    using R = Result<std::filesystem::path>;
    const std::filesystem::path folder = data_dir / "drag";
    if (Status s = make_private_folder(folder); !s) return R::fail(s.message());
    // The name depends only on the id, so writing the same clip again replaces its earlier copy.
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
        // Only the text before the first comma is searched for the image type. A type that is
        // neither png nor webp is written as jpg.
        const size_t comma = content.find(',');
        if (comma == std::string::npos) return R::fail("imagem inválida");
        const std::string_view head(content.data(), comma);
        const std::string ext = head.find("image/png") != std::string_view::npos    ? "png"
                                : head.find("image/webp") != std::string_view::npos ? "webp"
                                                                                    : "jpg";
        const std::string_view b64(content.data() + comma + 1, content.size() - comma - 1);
        // This bounds the decoded size from the encoded length before any decoding, since 4
        // characters give at most 3 bytes. The exact limit is checked after decoding.
        if (b64.size() / 4 * 3 > DRAG_IMAGE_MAX_BYTES + 3) return R::fail("imagem inválida ou muito grande");
        auto decoded = base64_decode(b64);
        if (!decoded) return R::fail(decoded.message());
        bytes.assign(decoded->begin(), decoded->end());
        // An image that decodes to no bytes is refused as well.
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

std::set<uint64_t> clip_ids_of(const Json& document) {
    std::set<uint64_t> ids;
    // A document of any other shape gives an empty set, and passing that to
    // remove_orphan_drag_files removes every copy.
    if (!document.is_object()) return ids;
    auto clips = document.find("clips");
    if (clips == document.end() || !clips->is_array()) return ids;
    for (const Json& clip : *clips) {
        if (!clip.is_object()) continue;
        auto id = clip.find("id");
        if (id == clip.end()) continue;
        // Ids that as_u64 rejects are skipped, and repeated ids collapse into one.
        if (auto n = as_u64(*id)) ids.insert(*n);
    }
    return ids;
}

void remove_orphan_drag_files(const std::filesystem::path& data_dir, const std::set<uint64_t>& keep) {
    const std::filesystem::path folder = data_dir / "drag";
    std::error_code ec;
    // With the error_code overload, a missing folder or a read error ends the loop quietly,
    // without throwing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::optional<uint64_t> id = copy_id(name);
        // With keep {3}: morvek-3.txt stays and morvek-4.txt goes. .morvek-3.txt.a1B2c3 goes
        // whatever keep holds, and notes.txt stays.
        if (!(id ? !keep.count(*id) : copy_temporary(name))) continue;
        struct stat st {};
        // lstat does not follow links, so a link is itself unlinked. Directories are kept, and an
        // entry whose lstat fails is left.
        if (::lstat(it->path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) (void)::unlink(it->path().c_str());
    }
}

}  // namespace dz
