/*
 * Reads a gzip-compressed tar archive through zlib, one 512-byte header at a time, and creates its
 * folders and plain files under dest. Each header's checksum, size, name and type are checked
 * before anything is made. Files are created new and filled from the stream, and each member's
 * padding is skipped so the next read lands on a header. Member sizes are summed against
 * max_bytes, and every failure goes through a lambda that empties dest before returning its text.
 */
#include "updates/package_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace dz {

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = 512;

// A numeric header field: octal digits, padded with spaces or NULs.
std::optional<uint64_t> octal_field(const char* field, size_t len) {
    // Leading spaces are skipped, then octal digits are read, then only spaces or NULs may follow.
    // "  644 \0" gives 420, while an empty field or a non-octal byte, such as a base-256 first
    // byte with its high bit set, gives none.
    uint64_t v = 0;
    size_t i = 0;
    while (i < len && field[i] == ' ') ++i;
    bool digits = false;
    for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i) {
        // One more shift by 3 would lose high bits once v exceeds UINT64_MAX >> 3, so such a field
        // is refused.
        if (v > (UINT64_MAX >> 3)) return std::nullopt;
        v = (v << 3) | static_cast<uint64_t>(field[i] - '0');
        digits = true;
    }
    for (; i < len; ++i)
        if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
    if (!digits) return std::nullopt;
    return v;
}

// Reading stops at the first NUL or at len, so a name that fills all 100 bytes without a
// terminator is still read whole.
std::string text_field(const char* field, size_t len) { return std::string(field, ::strnlen(field, len)); }

bool checksum_holds(const std::array<char, kBlock>& h) {
    auto stored = octal_field(h.data() + 148, 8);
    if (!stored) return false;
    uint64_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    return sum == *stored;
}

class Gzip {
public:
    // gzdopen takes over fd when it succeeds and gzclose then closes it, so fd is closed by hand
    // only when gzdopen fails.
    explicit Gzip(const fs::path& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            file_ = gzdopen(fd, "rb");
            if (!file_) ::close(fd);
        }
    }
    ~Gzip() {
        if (file_) gzclose(file_);
    }
    bool open() const { return file_ != nullptr; }
    // Reads exactly `n` bytes; false at a short read or a damaged stream.
    bool read(char* out, size_t n) {
        while (n > 0) {
            // Each call asks for at most 1 MiB, which fits gzread's unsigned count; 0 means the
            // stream ended early and a negative value means an error.
            int got = gzread(file_, out, static_cast<unsigned>(std::min<size_t>(n, 1 << 20)));
            if (got <= 0) return false;
            out += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    gzFile file_ = nullptr;
};

void empty_folder(const fs::path& dest) {
    std::error_code ec;
    // Removes every entry inside dest but not dest itself, and ignores removal errors.
    for (const auto& entry : fs::directory_iterator(dest, ec)) fs::remove_all(entry.path(), ec);
}

}  // namespace

// "./a/b/" reduces to "a/b" and passes. "./" reduces to empty, and "/x", "a//b" and "a/../b" fail.
// Because trailing slashes were removed first, the last step is checked too.
bool safe_member_name(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    while (name.ends_with("/")) name.remove_suffix(1);
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view step = name.substr(start, end - start);
        if (step.empty() || step == "." || step == "..") return false;
        start = end + 1;
    }
    return true;
}

Status unpack_package(const fs::path& archive, const fs::path& dest, uint64_t max_bytes) {
    auto fail = [&](std::string text) {
        empty_folder(dest);
        return Status::fail("The update package could not be unpacked: " + text);
    };
    Gzip in(archive);
    if (!in.open()) return fail(std::strerror(errno));
    uint64_t unpacked = 0;
    std::array<char, kBlock> h{};
    std::string buffer;
    for (;;) {
        if (!in.read(h.data(), kBlock)) return fail("the archive ends early or is damaged");
        // An all-zero block ends the archive, and nothing after it is read.
        if (std::all_of(h.begin(), h.end(), [](char c) { return c == '\0'; })) break;  // end of archive
        if (!checksum_holds(h)) return fail("a member's header is damaged");
        std::string name = text_field(h.data(), 100);
        // A ustar header may split a long path, putting the part before the last folders in the
        // 155-byte prefix at offset 345. The two are joined with "/" so the whole path is checked.
        if (std::memcmp(h.data() + 257, "ustar", 5) == 0) {
            std::string prefix = text_field(h.data() + 345, 155);
            if (!prefix.empty()) name = prefix + "/" + name;
        }
        auto size = octal_field(h.data() + 124, 12);
        if (!size) return fail("a member's size is unreadable");
        const char type = h[156];
        // "./" alone is the archive's own top folder.
        std::string_view bare = name;
        while (bare.starts_with("./")) bare.remove_prefix(2);
        // The archive's top folder entry is skipped without mkdir, since dest already exists.
        if (type == '5' && (bare.empty() || bare == ".")) continue;
        if (!safe_member_name(name)) return fail("the member \"" + name + "\" leaves the package's folder");
        // The target is built from `bare`, so a leading "./" is dropped; it contains no absolute
        // part and no ".." step, because name has just passed safe_member_name.
        const fs::path target = dest / fs::path(std::string(bare));
        if (type == '5') {
            if (*size != 0) return fail("the folder \"" + name + "\" has a size");
            // EEXIST is accepted, so a folder listed twice or already made by an earlier member is
            // not an error.
            if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) return fail(name + ": " + std::strerror(errno));
            continue;
        }
        // '0' and '\0' mark plain files; links, devices and any other kind stop the unpacking.
        if (type != '0' && type != '\0') return fail("the member \"" + name + "\" is not a plain file or folder");
        // The size is compared with the room left before anything is written; with a cap of 100
        // and 60 unpacked, a 50-byte member fails.
        if (*size > max_bytes - unpacked) return fail("it unpacks to more than " + std::to_string(max_bytes) + " bytes");
        unpacked += *size;
        auto mode = octal_field(h.data() + 100, 8);
        // The mode at offset 100 contributes only its owner execute bit: 0755 gives 0700, 0644
        // gives 0600, and an unreadable mode gives 0600.
        const mode_t file_mode = mode && (*mode & 0100) ? 0700 : 0600;
        // O_EXCL makes a second member with the same path fail instead of overwriting the first.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, file_mode);
        if (fd < 0) return fail(name + ": " + std::strerror(errno));
        uint64_t left = *size;
        bool ok = true;
        while (ok && left > 0) {
            // Data is copied through one reused buffer, at most 1 MiB at a time.
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, 1 << 20));
            buffer.resize(n);
            ok = in.read(buffer.data(), n);
            for (size_t off = 0; ok && off < n;) {
                ssize_t w = ::write(fd, buffer.data() + off, n - off);
                if (w < 0 && errno == EINTR) continue;
                ok = w > 0;
                if (ok) off += static_cast<size_t>(w);
            }
            // `left` is reduced even after a failed read; `ok` is what ends the loop.
            left -= n;
        }
        if (::close(fd) != 0) ok = false;
        if (!ok) return fail("the member \"" + name + "\" could not be written in full");
        // The member's data is padded to whole blocks.
        size_t pad = static_cast<size_t>((kBlock - *size % kBlock) % kBlock);
        if (pad && !in.read(h.data(), pad)) return fail("the archive ends early or is damaged");
    }
    return Status::ok();
}

}  // namespace dz
