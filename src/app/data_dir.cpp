#include "app/data_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dz {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFolderName = "DEVODUZOR";
constexpr const char* kLegacyName = "Sornaveth";

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

fs::path home_dir() {
    if (const char* h = env_value("HOME")) return h;
    // No HOME: ask the password database, as a login shell would.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* out = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir && *out->pw_dir)
        return out->pw_dir;
    return {};
}

// The folder the data folder lives in.
fs::path data_base() {
    if (const char* a = env_value("APPDATA")) return a;
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* x = env_value("XDG_DATA_HOME"); x && x[0] == '/') return x;
    fs::path home = home_dir();
    if (!home.empty()) return home / ".local" / "share";
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : tmp;
}

// Renames `from` to `to` unless `to` exists in any form (a folder, even an
// empty one, a file, a dangling link): the move must never replace anything.
void move_without_replacing(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) return;  // EEXIST and the rest: leave both as they are
#endif
    // File systems without RENAME_NOREPLACE: check, then rename.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0 || errno != ENOENT) return;
    (void)::rename(from.c_str(), to.c_str());
}

}  // namespace

fs::path data_dir() {
    const fs::path base = data_base();
    const fs::path folder = base / kFolderName;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return folder;

    // The folder cannot be examined: bring the earlier product's folder into
    // place once. A failed move is left for the next call to try again.
    const fs::path legacy = base / kLegacyName;
    struct stat lst {};
    if (::stat(legacy.c_str(), &lst) == 0 && S_ISDIR(lst.st_mode)) move_without_replacing(legacy, folder);
    return folder;
}

Status make_private_dirs(const fs::path& dir) {
    if (dir.empty()) return Status::fail("no folder given");
    // Walk up to the first folder that exists, then create downwards.
    std::vector<fs::path> missing;
    fs::path p = dir.lexically_normal();
    if (p.has_filename() == false && p.has_parent_path()) p = p.parent_path();  // trailing slash
    while (!p.empty()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return Status::fail("not a folder: " + p.string());
            break;
        }
        if (errno != ENOENT) return Status::fail("cannot examine " + p.string() + ": " + std::strerror(errno));
        missing.push_back(p);
        fs::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return Status::fail("cannot create folder " + it->string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Status::fail("not a folder: " + dir.string());
    return Status::ok();
}

Result<fs::path> ensure_data_dir() {
    fs::path dir = data_dir();
    Status s = make_private_dirs(dir);
    if (!s) return Result<fs::path>::fail(s.message());
    return dir;
}

}  // namespace dz
