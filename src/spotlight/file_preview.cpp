/*
 * Builds the JSON preview of one path, and stat decides the branch. Folders are listed. Files
 * whose extension the MIME table knows are read whole into a data URL, up to
 * kPreviewImageMaxBytes. Known text extensions give their first kPreviewTextBytes. Anything else,
 * including files that are too big, binary or not regular once opened, gets only kind, size and
 * modified time. An empty path, one holding a NUL byte or one stat cannot reach yields kItemGone,
 * while open and read failures yield the system's error text.
 */
#include "spotlight/file_preview.h"

#include "util/base64.h"
#include "util/mime_type.h"
#include "util/unicode_lower.h"
#include "util/utf8_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace dz {

namespace {

// Compared against the lower-cased extension, so upper-case suffixes such as "NOTES.TXT" match
// too.
constexpr std::array<std::string_view, 50> kTextExtensions = {
    "txt", "md",   "markdown", "json", "jsonc", "xml",  "html",  "htm",   "css",       "scss",
    "js",  "mjs",  "ts",       "tsx",  "jsx",   "rs",   "toml",  "yaml",  "yml",       "ini",
    "cfg", "conf", "log",      "csv",  "tsv",   "sql",  "py",    "java",  "c",         "h",
    "cpp", "hpp",  "cs",       "go",   "rb",    "php",  "sh",    "bat",   "cmd",       "ps1",
    "vue", "svelte", "kt",     "swift", "lua",  "env",  "gitignore", "srt", "tex",     "rtf"};

struct FolderEntry {
    bool dir;
    std::string name;
    std::string key;  // the name lower-cased, for sorting
};

// Times before the epoch give 0; otherwise whole seconds plus the millisecond part of the
// nanoseconds, e.g. 1 s and 750000000 ns give 1750.
uint64_t millis(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    return uint64_t(st.st_mtim.tv_sec) * 1000 + uint64_t(st.st_mtim.tv_nsec) / 1000000;
}

// Only the last path component is looked at, so a dot in a folder name does not count. A leading
// dot is not an extension: ".bashrc" gives "" and "a.tar.GZ" gives "gz".
std::string extension(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return unicode_lower(name.substr(dot + 1));
}

Json file_kind(const struct stat& st) {
    Json out = Json::object();
    out["kind"] = "file";
    out["modified"] = millis(st);
    // Only regular files report their stat size; anything else reports 0.
    out["size"] = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    return out;
}

Json folder_preview(const std::string& path, const struct stat& st) {
    std::vector<FolderEntry> entries;
    if (DIR* d = ::opendir(path.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            // Names starting with a dot, "." and ".." among them, are neither listed nor counted
            // in total.
            if (name.empty() || name[0] == '.') continue;
            bool dir = e->d_type == DT_DIR;  // links, to folders too, are not folders here
            // When the directory entry does not say its type, fstatat without following links
            // decides, and an entry that vanished in the meantime is skipped.
            if (e->d_type == DT_UNKNOWN) {
                struct stat est {};
                if (::fstatat(::dirfd(d), e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
                dir = S_ISDIR(est.st_mode);
            }
            // Names that are not valid UTF-8 are shown in lossy form, and the sort key is built
            // from that shown form.
            std::string shown = lossy_utf8(name);
            std::string key = unicode_lower(shown);
            entries.push_back(FolderEntry{dir, std::move(shown), std::move(key)});
        }
        ::closedir(d);
    }
    // Folders come first, then the lower-cased name decides; the stable sort keeps readdir order
    // among equal keys.
    std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.dir != b.dir) return a.dir;
        return a.key < b.key;
    });
    Json list = Json::array();
    // Only the first kPreviewFolderEntries are sent, while total counts every visible entry: 100
    // entries give 40 listed and a total of 100.
    for (size_t i = 0; i < entries.size() && i < kPreviewFolderEntries; ++i) {
        Json o = Json::object();
        o["dir"] = entries[i].dir;
        o["name"] = entries[i].name;
        list.push_back(std::move(o));
    }
    Json out = Json::object();
    out["entries"] = std::move(list);
    out["kind"] = "folder";
    out["modified"] = millis(st);
    out["total"] = entries.size();
    return out;
}

// Opens a regular file for reading. A FIFO, socket or device swapped in
// after the first look is never read: the open does not wait for a writer
// and the kind is checked again on the open file.
int open_regular(const std::string& path, std::string& error, bool& not_regular) {
    // The caller tells two failures apart: not_regular means describe the file, while -1 with
    // error set means fail with that text.
    not_regular = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // A failed fstat is also treated as not regular, so the caller describes the file instead of
    // failing.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        not_regular = true;
        return -1;
    }
    return fd;
}

// Reads up to `max` bytes; false with `error` on a read failure.
bool read_up_to(int fd, size_t max, std::string& out, std::string& error) {
    // The buffer is sized to max up front and shrunk to what arrived. End of file before max ends
    // the loop early, and an interrupted read is retried.
    out.assign(max, '\0');
    size_t got = 0;
    while (got < max) {
        ssize_t n = ::read(fd, out.data() + got, max - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    out.resize(got);
    return true;
}

}  // namespace

Result<Json> build_preview(const std::string& path) {
    struct stat st {};
    // A NUL byte would cut the C string short and make stat look at a different path.
    if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
        return Result<Json>::fail(kItemGone);
    if (S_ISDIR(st.st_mode)) return folder_preview(path, st);
    // Anything but a regular file (FIFO, socket, device) is described, never opened.
    if (!S_ISREG(st.st_mode)) return file_kind(st);

    const std::string ext = extension(path);
    const uint64_t size = uint64_t(st.st_size);
    std::string error;
    bool not_regular = false;
    if (auto mime = mime_for_extension(ext)) {
        // A file already too big by its stat size is described without being opened.
        if (size > kPreviewImageMaxBytes) return file_kind(st);
        int fd = open_regular(path, error, not_regular);
        if (not_regular) return file_kind(st);
        if (fd < 0) return Result<Json>::fail(error);
        std::string bytes;
        // One byte past the bound tells a file that grew meanwhile.
        bool ok = read_up_to(fd, size_t(kPreviewImageMaxBytes) + 1, bytes, error);
        ::close(fd);
        if (!ok) return Result<Json>::fail(error);
        // The file grew past the bound after stat: read_up_to returned kPreviewImageMaxBytes+1
        // bytes, so the file is only described.
        if (bytes.size() > kPreviewImageMaxBytes) return file_kind(st);
        Json out = Json::object();
        out["kind"] = "image";
        out["modified"] = millis(st);
        out["size"] = size;
        // size is the stat size, while src carries the bytes actually read.
        out["src"] = "data:" + std::string(*mime) + ";base64," + base64_encode(bytes);
        return out;
    }
    if (std::find(kTextExtensions.begin(), kTextExtensions.end(), ext) != kTextExtensions.end()) {
        int fd = open_regular(path, error, not_regular);
        if (not_regular) return file_kind(st);
        if (fd < 0) return Result<Json>::fail(error);
        std::string bytes;
        bool ok = read_up_to(fd, kPreviewTextBytes, bytes, error);
        ::close(fd);
        if (!ok) return Result<Json>::fail(error);
        // A NUL byte in the first chunk marks the file as binary, so it is described instead of
        // shown.
        if (bytes.find('\0') != std::string::npos) return file_kind(st);
        Json out = Json::object();
        out["kind"] = "text";
        out["modified"] = millis(st);
        out["size"] = size;
        out["text"] = lossy_utf8(bytes);
        // Truncated when the stat size exceeds what was read: a 30000-byte file read to 24576
        // bytes gives true.
        out["truncated"] = size > bytes.size();
        return out;
    }
    return file_kind(st);
}

}  // namespace dz
