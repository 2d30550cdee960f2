/*
 * Turns a small image file into a data URL. The extension picks the MIME type, and the file is
 * opened without blocking. It is then checked to be a regular file within IMAGE_PREVIEW_MAX_BYTES,
 * read whole and base64-encoded. Anything that does not qualify gives an empty optional, not an
 * error; only a failed read reports the system's text.
 */
#include "files/image_preview.h"

#include "files/item_path.h"
#include "util/base64.h"
#include "util/private_file.h"


#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {
namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Lowers only ASCII A to Z, so "PNG" and "Png" both match "png" and other bytes pass through
// unchanged.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<std::string> preview_mime_for_extension(std::string_view extension) {
    const std::string e = ascii_lower(extension);
    if (e == "png") return "image/png";
    if (e == "jpg" || e == "jpeg") return "image/jpeg";
    if (e == "gif") return "image/gif";
    if (e == "bmp") return "image/bmp";
    if (e == "webp") return "image/webp";
    if (e == "svg") return "image/svg+xml";
    return std::nullopt;
}

Result<std::optional<std::string>> read_file_image_preview(const std::string& path) {
    using Reply = Result<std::optional<std::string>>;
    auto name = item_file_name(path);
    auto ext = name ? item_extension(*name) : std::nullopt;
    auto mime = ext ? preview_mime_for_extension(*ext) : std::nullopt;
    // A path holding a NUL would be cut short by c_str(), so it is treated as having no preview.
    if (!mime || path.find('\0') != std::string::npos) return Reply(std::nullopt);

    // Opened without waiting, so a pipe or a device named *.png never holds
    // the main thread; only a regular file is read.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (f.fd < 0) return Reply(std::nullopt);
    struct stat st {};
    // A negative st_size is refused before the unsigned cast, and an oversized file before any
    // byte is read.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > IMAGE_PREVIEW_MAX_BYTES)
        return Reply(std::nullopt);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Reply::fail(system_error_text(errno));
        }
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > IMAGE_PREVIEW_MAX_BYTES) return Reply(std::nullopt);  // it grew meanwhile
    }
    // For example, a.PNG holding "abc" gives "data:image/png;base64,YWJj".
    return Reply("data:" + *mime + ";base64," + base64_encode(bytes));
}

}  // namespace dz
