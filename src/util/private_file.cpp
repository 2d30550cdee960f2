/*
 * Reads and writes files that only the user may read. Reads refuse anything but a regular file and
 * hold to a byte bound, checked before reading and again while reading. Writes fill a fresh 0600
 * temporary in the target's folder, sync it, rename it over the target (or move it there without
 * replacing), then sync the folder. Folders are made 0700 from the top down. Failures come back as
 * errno values, Status text or a WriteFailure that names the step.
 */
#include "util/private_file.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dz {
namespace fs = std::filesystem;
namespace {

// Owns one descriptor and closes it on destruction unless release hands it on; copying is deleted,
// so it is closed at most once.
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

// Loops over short writes and retries EINTR; on false, errno is still what write set, and the
// caller reads it next.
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

// Makes a rename durable; a folder that cannot be synced loses nothing by it.
void sync_folder(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) (void)::fsync(fd.get());
}

}  // namespace

FileBytes read_whole_file(const fs::path& path, size_t max_bytes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));  // a pipe must not block us
    if (fd.get() < 0) {
        FileBytes out;
        out.err = errno;
        return out;
    }
    return read_open_file(fd.get(), max_bytes);
}

// A folder gives EISDIR, any other non-regular file EINVAL, and a size over max_bytes EFBIG, all
// before any read. On a later failure bytes is emptied, so a caller never gets partial contents.
FileBytes read_open_file(int fd, size_t max_bytes) {
    FileBytes out;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.err = errno;
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return out;
    }
    if (static_cast<uintmax_t>(st.st_size) > max_bytes) {
        out.err = EFBIG;
        return out;
    }
    if (st.st_size > 0) out.bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            out.err = errno;
            out.bytes.clear();
            return out;
        }
        // Compared as the room that is left, so the sum cannot overflow: with max_bytes 100 and 90
        // bytes held, 11 more fail.
        if (static_cast<size_t>(n) > max_bytes - out.bytes.size()) {  // it grew while we read
            out.err = EFBIG;
            out.bytes.clear();
            return out;
        }
        out.bytes.append(buf, static_cast<size_t>(n));
    }
    return out;
}

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

// The checks of read_open_file come first, and only then is the new descriptor swapped in, so a
// failed open leaves any earlier file and its budget as they were.
int FileReader::open(const fs::path& path, size_t max_bytes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));  // a pipe must not block us
    if (fd.get() < 0) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (static_cast<uintmax_t>(st.st_size) > max_bytes) return EFBIG;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd.release();
    err_ = 0;
    left_ = max_bytes;
    return 0;
}

std::ptrdiff_t FileReader::read(char* buf, size_t n) {
    if (fd_ < 0) {
        err_ = EBADF;
        return -1;
    }
    // One byte past the bound is asked for, to see a file that grew.
    n = std::min(n, left_ == SIZE_MAX ? left_ : left_ + 1);
    for (;;) {
        ssize_t got = ::read(fd_, buf, n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            err_ = errno;
            return -1;
        }
        if (static_cast<size_t>(got) > left_) {
            err_ = EFBIG;
            return -1;
        }
        left_ -= static_cast<size_t>(got);
        return got;
    }
}

Status make_private_folder(const fs::path& dir) {
    if (Status s = create_private_folders(dir); !s) return s;
    struct stat st {};
    // Only a real folder (lstat, so not a link) that the effective user owns and that has any
    // group or other bit is narrowed to 0700.
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        if (::chmod(dir.c_str(), 0700) != 0) return Status::fail(system_error_text(errno));
    return Status::ok();
}

// Removes leftovers of write_private_file_from's mkostemp: for target "notes.json", any non-folder
// named ".notes.json." plus exactly six characters. A listing error just ends the loop.
void remove_stale_temporaries(const fs::path& dir, std::initializer_list<std::string_view> targets) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (std::string_view target : targets) {
            const std::string prefix = "." + std::string(target) + ".";
            if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) (void)::unlink(it->path().c_str());
        }
    }
}

// Answers 0, or an errno (EEXIST when `to` exists). EINVAL or ENOSYS from renameat2 means the
// system lacks the flag, so the fallbacks follow.
int move_without_replacing(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // A hard link never replaces anything either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // A file system with neither: check, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// For err 2 the text ends in " (os error 2)".
std::string system_error_text(int err) {
    char buf[256];
    std::string message = strerror_r(err, buf, sizeof buf);
    return message + " (os error " + std::to_string(err) + ")";
}

Status create_private_folders(const fs::path& dir) {
    if (dir.empty()) return Status::ok();
    fs::path target = dir.lexically_normal();
    if (!target.has_filename() && target.has_parent_path()) target = target.parent_path();  // a trailing slash
    // Collect the missing folders from the innermost outwards, then create
    // them top down so each gets our mode.
    std::vector<fs::path> missing;
    // With only "/a" present, "/a/b/c/" loses its trailing slash, "/a/b/c" and "/a/b" are
    // collected, and they are made in the order "/a/b", then "/a/b/c"; a non-folder on the way
    // gives ENOTDIR.
    for (fs::path p = target;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return Status::fail(system_error_text(ENOTDIR));
            break;
        }
        if (errno != ENOENT) return Status::fail(system_error_text(errno));
        missing.push_back(p);
        fs::path parent = p.parent_path();
        if (parent.empty() || parent == p) break;
        p = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return Status::fail(system_error_text(errno));
    // Something else may have appeared there meanwhile.
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return Status::fail(system_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return Status::fail(system_error_text(ENOTDIR));
    return Status::ok();
}

// If the write fails, write_err makes the result a Temporary failure with its errno, not the
// "write failed" text.
std::optional<WriteFailure> write_private_file_detailed(const fs::path& path, std::string_view bytes,
                                                        const PrivateWrite& how) {
    return write_private_file_from(
        path, [bytes](const WritePiece& write) { return write(bytes) ? Status::ok() : Status::fail("write failed"); },
        how);
}

std::optional<WriteFailure> write_private_file_from(const fs::path& path,
                                                    const std::function<Status(const WritePiece& write)>& fill,
                                                    const PrivateWrite& how) {
    using Step = WriteFailure::Step;
    struct stat st {};
    // With refuse_read_only, a target the user cannot write fails here, before any temporary
    // exists.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return WriteFailure{Step::Target, EISDIR};
        if (how.refuse_read_only && ::access(path.c_str(), W_OK) != 0) return WriteFailure{Step::Target, errno};
    }

    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    fs::path tmp;
    int raw = -1;
    if (how.temporary_name.empty()) {
        // Named after the target in its own folder, so the rename stays on one file system, and
        // the name has the shape remove_stale_temporaries looks for.
        std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        raw = ::mkostemp(name.data(), O_CLOEXEC);  // created 0600
        tmp = name.data();
    } else {
        // Opening what is there would block on a pipe or write through a
        // hard link into another file: start from a fresh file instead.
        tmp = dir / how.temporary_name;
        // EISDIR and EPERM are let through to the exclusive open below, which fails on anything
        // still there.
        if (::unlink(tmp.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM)
            return WriteFailure{Step::Temporary, errno};
        raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    Fd fd(raw);
    if (fd.get() < 0) return WriteFailure{Step::Temporary, errno};

    auto fail = [&](Step step, int err) {
        ::unlink(tmp.c_str());
        return WriteFailure{step, err};
    };
    int write_err = 0;
    // After the first error, every later piece is refused and that errno is kept.
    const WritePiece write = [&](std::string_view piece) {
        if (write_err != 0) return false;
        if (write_all(fd.get(), piece)) return true;
        write_err = errno;
        return false;
    };
    Status filled = fill(write);
    // An I/O error outranks what fill returned, so the result carries its errno and not fill's
    // message.
    if (write_err != 0) return fail(Step::Temporary, write_err);
    if (!filled) {
        ::unlink(tmp.c_str());
        return WriteFailure{Step::Content, 0, filled.message()};
    }
    // The data is synced and the descriptor closed, each checked, before the rename makes it
    // visible; release keeps Fd from closing it a second time.
    if (::fsync(fd.get()) != 0) return fail(Step::Temporary, errno);
    if (::close(fd.release()) != 0) return fail(Step::Temporary, errno);

    // keep_existing fails with EEXIST rather than replace a file already there; otherwise rename
    // replaces the target in one step.
    if (how.keep_existing) {
        if (int err = move_without_replacing(tmp, path); err != 0) return fail(Step::Replace, err);
    } else if (::rename(tmp.c_str(), path.c_str()) != 0) {
        return fail(Step::Replace, errno);
    }
    sync_folder(dir);
    return std::nullopt;
}

// The failure is flattened to its text.
Status write_private_file(const fs::path& path, std::string_view bytes, const PrivateWrite& how) {
    if (auto failed = write_private_file_detailed(path, bytes, how)) return Status::fail(failed->text());
    return Status::ok();
}

}  // namespace dz
