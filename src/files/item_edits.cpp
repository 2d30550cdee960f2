#include "files/item_edits.h"

#include "files/item_path.h"
#include "util/private_file.h"
#include "util/unicode_space.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace dz {
namespace {

const char* const kLinkRefused = "atalhos simbólicos não podem ser duplicados";
const char* const kKindRefused = "só arquivos e pastas podem ser duplicados";

bool item_exists(const std::string& path) {
    struct stat st {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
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

// What one duplicate made, in the order it made it, so that a failed copy
// takes back exactly that and nothing that was there before or came later.
struct Made {
    int dirfd;  // owned by the copy, closed at the end
    std::string name;
    bool folder;
};

class Copier {
public:
    ~Copier() {
        for (int fd : open_dirs_) ::close(fd);
    }

    // Copies the entry `name` of the folder `src_dir` to the entry `to` of
    // `dst_dir`. `top` marks the copy's own root, where an existing target
    // is reported as EEXIST (the caller tries the next name) instead of
    // failing the copy.
    Status copy(int src_dir, const std::string& name, int dst_dir, const std::string& to, bool top, bool* taken) {
        struct stat st {};
        if (::fstatat(src_dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
        if (S_ISLNK(st.st_mode)) return Status::fail(kLinkRefused);
        if (S_ISDIR(st.st_mode)) return copy_folder(src_dir, name, dst_dir, to, top, taken);
        if (S_ISREG(st.st_mode)) return copy_file(src_dir, name, dst_dir, to, top, taken);
        return Status::fail(kKindRefused);
    }

    // Removes what this copy made, newest first; what cannot go stays.
    void undo() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            ::unlinkat(it->dirfd, it->name.c_str(), it->folder ? AT_REMOVEDIR : 0);
        made_.clear();
    }

private:
    static Status fail_errno() { return Status::fail(system_error_text(errno)); }

    int keep_dir(int fd) {
        open_dirs_.push_back(fd);
        return fd;
    }

    Status copy_file(int src_dir, const std::string& name, int dst_dir, const std::string& to, bool top, bool* taken) {
        // No link is followed and nothing waits: a pipe swapped in after
        // the check is refused, not read.
        Fd in(::openat(src_dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (in.get() < 0) return errno == ELOOP ? Status::fail(kLinkRefused) : fail_errno();
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) return fail_errno();
        if (!S_ISREG(st.st_mode)) return Status::fail(kKindRefused);
        Fd out(::openat(dst_dir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (out.get() < 0) {
            if (top && errno == EEXIST) *taken = true;
            return fail_errno();
        }
        made_.push_back(Made{dst_dir, to, false});
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(in.get(), buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return fail_errno();
            }
            for (ssize_t off = 0; off < n;) {
                ssize_t w = ::write(out.get(), buf + off, static_cast<size_t>(n - off));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return fail_errno();
                }
                off += w;
            }
        }
        // The copy keeps the original's permissions and last-write time.
        ::fchmod(out.get(), st.st_mode & 07777);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
        if (::close(out.release()) != 0) return fail_errno();
        return Status::ok();
    }

    Status copy_folder(int src_dir, const std::string& name, int dst_dir, const std::string& to, bool top, bool* taken) {
        int src = ::openat(src_dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (src < 0) return errno == ELOOP ? Status::fail(kLinkRefused) : fail_errno();
        keep_dir(src);
        struct stat st {};
        if (::fstat(src, &st) != 0) return fail_errno();
        if (::mkdirat(dst_dir, to.c_str(), 0700) != 0) {
            if (top && errno == EEXIST) *taken = true;
            return fail_errno();
        }
        made_.push_back(Made{dst_dir, to, true});
        int dst = ::openat(dst_dir, to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (dst < 0) return fail_errno();
        keep_dir(dst);

        int listing = ::dup(src);
        if (listing < 0) return fail_errno();
        DIR* d = ::fdopendir(listing);
        if (!d) {
            ::close(listing);
            return fail_errno();
        }
        std::vector<std::string> names;
        errno = 0;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(std::move(n));
        }
        const int list_err = errno;
        ::closedir(d);
        if (list_err != 0) return Status::fail(system_error_text(list_err));
        for (const auto& n : names) {
            bool unused = false;
            Status s = copy(src, n, dst, n, false, &unused);
            if (!s) return s;
        }
        ::fchmod(dst, st.st_mode & 07777);
        return Status::ok();
    }

    std::vector<int> open_dirs_;
    std::vector<Made> made_;
};

}  // namespace

Result<std::string> rename_item(const std::string& path, const std::string& name) {
    using R = Result<std::string>;
    const std::string trimmed(trim_unicode_space(name));
    if (trimmed.empty() || trimmed == "." || trimmed == ".." || trimmed.find_first_of(std::string("\0/\\", 3)) != std::string::npos)
        return R::fail("nome inválido");
    if (!item_exists(path)) return R::fail("item não encontrado");
    auto parent = item_parent(path);
    if (!parent) return R::fail("pasta original inválida");
    const std::string target = join_item_path(*parent, trimmed);
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return R::fail("já existe um item com esse nome");
    // Never over anything that appeared since the test above.
    const int err = move_without_replacing(path, target);
    if (err == EEXIST) return R::fail("já existe um item com esse nome");
    if (err != 0) return R::fail(system_error_text(err));
    return R(target);
}

std::string copy_name(const std::string& file_name, unsigned n) {
    std::string suffix = n <= 1 ? " - Cópia" : " - Cópia " + std::to_string(n);
    auto ext = item_extension(file_name);
    std::string out = item_stem(file_name) + suffix;
    if (ext) out += "." + *ext;
    return out;
}

Result<std::string> duplicate_item(const std::string& path) {
    using R = Result<std::string>;
    if (!item_exists(path)) return R::fail("item não encontrado");
    auto parent = item_parent(path);
    if (!parent) return R::fail("pasta original inválida");
    auto name = item_file_name(path);
    if (!name) return R::fail("nome original inválido");

    const std::string folder = parent->empty() ? "." : *parent;
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return R::fail(system_error_text(errno));
    // Creating the copy's root exclusively is the test that the name is
    // free: a name taken meanwhile moves on to the next one.
    for (unsigned n = 1;; ++n) {
        const std::string candidate = copy_name(*name, n);
        Copier copier;
        bool taken = false;
        Status s = copier.copy(dir.get(), *name, dir.get(), candidate, true, &taken);
        if (s) return R(join_item_path(*parent, candidate));
        if (taken) continue;
        copier.undo();
        return R::fail(s.message());
    }
}

}  // namespace dz
