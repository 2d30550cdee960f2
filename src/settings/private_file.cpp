/*
 * Helpers for writing the settings area's files with owner-only permissions: a folder maker that
 * creates only the missing parts of a path, and a whole-file writer that goes through a temporary
 * file and a rename, so readers see either the old or the new content. Failures come back as
 * Status carrying system_error_text.
 */
#include "settings/private_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dz {
namespace fs = std::filesystem;
namespace {

// Owns a descriptor and closes it on scope exit unless release hands it back; copying is deleted
// so only one owner can close it.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

// Retries after short writes and EINTR; on any other error returns false with errno still set for
// the caller.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::string system_error_text(int err) {
    char buf[256];
    // Assigning the result to a string relies on the GNU strerror_r, which returns the message and
    // need not use buf.
    std::string message = strerror_r(err, buf, sizeof buf);
    return message + " (os error " + std::to_string(err) + ")";
}

Status create_private_folders(const fs::path& dir) {
    if (dir.empty()) return Status::ok();
    // Collect the missing folders from the innermost outwards, then create
    // them top down so each gets our mode.
    std::vector<fs::path> missing;
    fs::path p = dir;
    // Example: for /a/b/c where only /a exists, missing holds /a/b/c then /a/b, and mkdir runs on
    // /a/b first.
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return Status::fail(system_error_text(ENOTDIR));
            break;
        }
        if (errno != ENOENT) return Status::fail(system_error_text(errno));
        missing.push_back(p);
        fs::path parent = p.parent_path();
        // A relative path ends at its first part, whose parent is empty.
        if (parent.empty() || parent == p) break;
        p = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return Status::fail(system_error_text(errno));
    return Status::ok();
}

Status write_private_file_atomically(const fs::path& path, std::string_view bytes) {
    // A rename would replace a read-only file; refuse it as an in-place
    // write would, so the user's protection holds.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Status::fail(system_error_text(EISDIR));
        if (::access(path.c_str(), W_OK) != 0) return Status::fail(system_error_text(errno));
    }

    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    // The X's must end the template, and mkostemp rewrites them in place, hence the mutable
    // NUL-ended copy: settings.json gets .settings.json.XXXXXX beside it.
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));  // created 0600
    if (fd.get() < 0) return Status::fail(system_error_text(errno));
    const fs::path tmp(name.data());

    auto fail = [&](int err) {
        ::unlink(tmp.c_str());
        return Status::fail(system_error_text(err));
    };
    // Flushing before the rename keeps the new name from pointing at data not yet on disk; release
    // lets the close error be checked without a second close in the destructor.
    if (!write_all(fd.get(), bytes)) return fail(errno);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (::close(fd.release()) != 0) return fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);

    // Make the rename itself durable; a folder that cannot be synced loses
    // nothing by it.
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) (void)::fsync(dfd.get());
    return Status::ok();
}

}  // namespace dz
