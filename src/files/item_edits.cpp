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
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

const char* const kFolderMoved = "uma pasta mudou de lugar durante a cópia";

std::string join_rel(const std::string& at, const std::string& name) { return at.empty() ? name : at + "/" + name; }

// The folder `rel` ("a/b", empty for `base` itself) below `base`, opened one
// component at a time without following a link, so at most two of these
// descriptors are ever open.
Fd open_folder_below(int base, const std::string& rel) {
    Fd cur(::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (size_t from = 0; cur.get() >= 0 && from < rel.size();) {
        size_t slash = rel.find('/', from);
        if (slash == std::string::npos) slash = rel.size();
        const std::string part = rel.substr(from, slash - from);
        cur = Fd(::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        from = slash + 1;
    }
    return cur;
}

struct FolderId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderId&) const = default;
};

bool id_of(int fd, FolderId* id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    *id = {st.st_dev, st.st_ino};
    return true;
}

// What one duplicate made, in the order it made it, so that a failed copy
// takes back exactly that and nothing that was there before or came later.
struct Made {
    std::string parent;  // below the folder that holds the copy; empty: that folder
    std::string name;
    bool folder;
};

// Copies an item of the folder `base` beside it. The walk holds the
// descriptors of one source folder and its copy at a time, whatever the
// depth: going down gives up the parent's, coming back opens it again and
// checks it is still the same folder.
class Copier {
public:
    Copier(int base, std::string name, std::string to) : base_(base), name_(std::move(name)), to_(std::move(to)) {}

    // A copy name already taken at the top is reported through `taken`
    // (the caller tries the next name) instead of failing the copy.
    Status copy(bool* taken) {
        struct stat st {};
        if (::fstatat(base_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
        if (S_ISLNK(st.st_mode)) return Status::fail(kLinkRefused);
        if (S_ISREG(st.st_mode)) return copy_file(base_, name_, base_, to_, "", taken);
        if (!S_ISDIR(st.st_mode)) return Status::fail(kKindRefused);
        Fd src, dst;
        mode_t mode = 0;
        if (Status s = make_folder(base_, name_, base_, to_, "", taken, &src, &dst, &mode); !s) return s;
        if (Status s = fill(src, dst, ""); !s) return s;
        ::fchmod(dst.get(), mode & 07777);
        return Status::ok();
    }

    // Removes what this copy made, newest first; what cannot go stays.
    void undo() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            Fd parent = open_folder_below(base_, it->parent);
            if (parent.get() >= 0) ::unlinkat(parent.get(), it->name.c_str(), it->folder ? AT_REMOVEDIR : 0);
        }
        made_.clear();
    }

private:
    static Status fail_errno() { return Status::fail(system_error_text(errno)); }

    // The copy's folder `at` ("" for its root) as seen from base_.
    std::string copy_rel(const std::string& at) const { return join_rel(to_, at); }

    Status copy_file(int src_dir, const std::string& name, int dst_dir, const std::string& to,
                     const std::string& made_in, bool* taken) {
        // No link is followed and nothing waits: a pipe swapped in after
        // the check is refused, not read.
        Fd in(::openat(src_dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (in.get() < 0) return errno == ELOOP ? Status::fail(kLinkRefused) : fail_errno();
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) return fail_errno();
        if (!S_ISREG(st.st_mode)) return Status::fail(kKindRefused);
        Fd out(::openat(dst_dir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (out.get() < 0) {
            if (taken && errno == EEXIST) *taken = true;
            return fail_errno();
        }
        made_.push_back(Made{made_in, to, false});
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

    // Opens the source folder `name` of `src_dir` and makes its copy `to`
    // in `dst_dir`, open too; `mode` is the source's, for the end.
    Status make_folder(int src_dir, const std::string& name, int dst_dir, const std::string& to,
                       const std::string& made_in, bool* taken, Fd* src, Fd* dst, mode_t* mode) {
        *src = Fd(::openat(src_dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (src->get() < 0) return errno == ELOOP ? Status::fail(kLinkRefused) : fail_errno();
        struct stat st {};
        if (::fstat(src->get(), &st) != 0) return fail_errno();
        *mode = st.st_mode;
        if (::mkdirat(dst_dir, to.c_str(), 0700) != 0) {
            if (taken && errno == EEXIST) *taken = true;
            return fail_errno();
        }
        made_.push_back(Made{made_in, to, true});
        *dst = Fd(::openat(dst_dir, to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (dst->get() < 0) return fail_errno();
        return Status::ok();
    }

    // The parent of the open folder `child` again: through its "..", else
    // (a folder we may list but not enter) from base_ by `rel`; it must
    // still be the folder `id` that was left.
    static Status reopen_parent(const Fd& child, int base, const std::string& rel, const FolderId& id, Fd* out) {
        *out = Fd(::openat(child.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (out->get() < 0) *out = open_folder_below(base, rel);
        if (out->get() < 0) return fail_errno();
        FolderId now;
        if (!id_of(out->get(), &now)) return fail_errno();
        if (!(now == id)) return Status::fail(kFolderMoved);
        return Status::ok();
    }

    // Copies what the source folder `src` holds into its copy `dst`; `at`
    // is where both stand below the item and its copy.
    Status fill(Fd& src, Fd& dst, const std::string& at) {
        FolderId src_id, dst_id;
        if (!id_of(src.get(), &src_id) || !id_of(dst.get(), &dst_id)) return fail_errno();
        int listing = ::dup(src.get());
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

        const std::string made_in = copy_rel(at);
        for (const auto& n : names) {
            struct stat st {};
            if (::fstatat(src.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
            if (S_ISLNK(st.st_mode)) return Status::fail(kLinkRefused);
            if (S_ISREG(st.st_mode)) {
                if (Status s = copy_file(src.get(), n, dst.get(), n, made_in, nullptr); !s) return s;
                continue;
            }
            if (!S_ISDIR(st.st_mode)) return Status::fail(kKindRefused);
            Fd child_src, child_dst;
            mode_t mode = 0;
            if (Status s = make_folder(src.get(), n, dst.get(), n, made_in, nullptr, &child_src, &child_dst, &mode); !s)
                return s;
            src.reset();
            dst.reset();
            if (Status s = fill(child_src, child_dst, join_rel(at, n)); !s) return s;
            if (Status s = reopen_parent(child_src, base_, join_rel(name_, at), src_id, &src); !s) return s;
            if (Status s = reopen_parent(child_dst, base_, made_in, dst_id, &dst); !s) return s;
            // Last, as a read-only original gives a copy we may not enter.
            ::fchmod(child_dst.get(), mode & 07777);
        }
        return Status::ok();
    }

    int base_;
    std::string name_, to_;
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
        Copier copier(dir.get(), *name, candidate);
        bool taken = false;
        Status s = copier.copy(&taken);
        if (s) return R(join_item_path(*parent, candidate));
        if (taken) continue;
        copier.undo();
        return R::fail(s.message());
    }
}

}  // namespace dz
