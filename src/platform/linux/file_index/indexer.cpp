/*
 * Keeps the index in step with the folders under rules_.root. full_scan walks the tree depth first
 * in one transaction under a new generation, putting an inotify watch on each folder it lists,
 * then sweeps the items the walk did not see. apply_events then reads inotify events and
 * re-indexes or removes single paths, running a full scan again when the kernel's event queue
 * overflowed. index_path describes one path with lstat and hands it to IndexStore::put, committing
 * every kCommitEvery items. Names starting with a dot are passed over, and a skipped folder is
 * removed from the index instead of walked.
 */
#include "platform/linux/file_index/indexer.h"

#include "platform/linux/file_index/file_kind.h"
#include "util/utf8_text.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace dz::file_index {

namespace {

namespace fs = std::filesystem;

// Items written before the transaction is committed and a new one begun, so readers of the WAL
// database see a long walk's progress.
constexpr size_t kCommitEvery = 2000;
// IN_ONLYDIR refuses to watch anything but a folder, IN_DONT_FOLLOW a link, and IN_EXCL_UNLINK
// drops events from entries already unlinked; IN_CLOSE_WRITE and IN_ATTRIB report a changed file.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

int64_t mtime_of(const struct stat& st) {
    // Nanoseconds: 2 s and 5 ns give 2000000005.
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string final_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The contents of a regular text file, or none: a file that is not regular
// once opened (a FIFO or device put in its place) is never read, and a file
// with a zero byte is not text.
std::optional<std::string> read_text(const std::string& path, uint64_t max_bytes) {
    // O_NOFOLLOW fails on a link and O_NONBLOCK keeps the open from waiting on a FIFO; the fstat
    // below then rejects anything not regular.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > max_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(size_t(st.st_size), '\0');
    size_t got = 0;
    // Short reads continue; a file that shrank since fstat stops at end of file and is cut to the
    // bytes read, and one that grew is read only up to its old size.
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    return lossy_utf8(bytes);
}

std::string without_trailing_slash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// `path` with its links, dots and repeated slashes resolved as far as it
// exists; the part that does not exist yet follows as written, made normal.
std::string resolved(const std::string& path) {
    fs::path head = path;
    fs::path rest;
    while (!head.empty()) {
        if (char* real = ::realpath(head.c_str(), nullptr)) {
            fs::path out = fs::path(real);
            std::free(real);
            if (!rest.empty()) out = (out / rest).lexically_normal();
            return without_trailing_slash(out.string());
        }
        // Stops at the root, where the loop cannot strip any further part.
        if (head == head.root_path()) break;
        if (!head.has_filename()) {  // a trailing slash
            head = head.parent_path();
            continue;
        }
        rest = rest.empty() ? head.filename() : head.filename() / rest;
        head = head.parent_path();
    }
    return without_trailing_slash(fs::path(path).lexically_normal().string());
}

}  // namespace

Indexer::Indexer(IndexStore& store, IndexRules rules) : store_(store), rules_(std::move(rules)) {
    // On failure the fd stays negative, and watch and apply_events then do nothing.
    inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    resolve_skipped();
}

// A skipped folder may be named through a link, or the root may be: each is
// kept as written, as it resolves, and as the walk from the root reaches it.
void Indexer::resolve_skipped() {
    skip_paths_.clear();
    const std::string real_root = resolved(rules_.root);
    for (const std::string& folder : rules_.skip) {
        const std::string real = resolved(folder);
        skip_paths_.insert(without_trailing_slash(folder));
        skip_paths_.insert(real);
        if (real.size() > real_root.size() && real.compare(0, real_root.size(), real_root) == 0 &&
            real[real_root.size()] == '/')
            skip_paths_.insert(rules_.root + real.substr(real_root.size()));
    }
}

Indexer::~Indexer() {
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
}

bool Indexer::skipped_folder(const std::string& path, const std::string& name) const {
    if (name == "node_modules" || name == "__pycache__") return true;
    if (skip_paths_.count(path)) return true;
    // A folder holding a CACHEDIR.TAG file is skipped as well.
    return ::access((path + "/CACHEDIR.TAG").c_str(), F_OK) == 0;
}

void Indexer::watch(const std::string& dir) {
    if (inotify_fd_ < 0) return;
    // The root may be named through a link (a home reached by one); below
    // it no link is ever followed.
    const uint32_t mask = dir == rules_.root ? kWatchMask & ~uint32_t(IN_DONT_FOLLOW) : kWatchMask;
    // Adding a watch to a folder already watched returns the same descriptor, so the entry in
    // watched_ is overwritten, not doubled.
    int wd = inotify_add_watch(inotify_fd_, dir.c_str(), mask);
    if (wd < 0) {
        // ENOSPC is the per-user watch limit; such folders are indexed but counted in unwatched_.
        if (errno == ENOSPC) ++unwatched_;
        return;
    }
    watched_[wd] = dir;
}

// Linear over every watch; removing a folder's own watch and those below it keeps watched_ from
// mapping descriptors to paths that are gone.
void Indexer::forget_watches_under(const std::string& dir) {
    std::string prefix = dir + "/";
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (it->second == dir || it->second.compare(0, prefix.size(), prefix) == 0) {
            inotify_rm_watch(inotify_fd_, it->first);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
}

void Indexer::index_path(const std::string& path, int64_t generation, bool walk_folders, size_t& pending) {
    struct stat st {};
    // A path that no longer exists is removed along with anything stored below it.
    if (::lstat(path.c_str(), &st) != 0) {
        store_.remove_tree(path);
        return;
    }
    std::string name = final_name(path);
    bool real_dir = S_ISDIR(st.st_mode);
    if (real_dir && skipped_folder(path, name)) {
        store_.remove_tree(path);
        return;
    }
    bool is_dir = real_dir;
    uint64_t size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    // A link is described by its target's type and size, but keeps its own mtime from lstat and is
    // never walked, since real_dir is false.
    if (S_ISLNK(st.st_mode)) {
        // Described by what it points to, when that can be reached.
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0) {
            is_dir = S_ISDIR(target.st_mode);
            size = S_ISREG(target.st_mode) ? uint64_t(target.st_size) : 0;
        }
    }
    std::string ext = is_dir ? std::string() : extension_of(name);
    Item item;
    item.path = path;
    item.name = lossy_utf8(name);
    item.kind = kind_of(is_dir, ext);
    item.ext = ext.empty() ? std::string() : "." + ext;
    item.size = size;
    item.mtime_ns = mtime_of(st);
    // Text is read only from a real regular file, not through a link.
    bool want_text = S_ISREG(st.st_mode) && is_text_extension(ext) && size <= rules_.text_max_bytes;
    store_.put(std::move(item), generation, [&]() -> std::optional<std::string> {
        return want_text ? read_text(path, rules_.text_max_bytes) : std::nullopt;
    });
    // Clears entries left from a folder that used to stand at this path.
    if (!real_dir) store_.remove_below(path);
    if (++pending >= kCommitEvery) {
        store_.commit();
        store_.begin();
        pending = 0;
    }
    // Only calls from apply_events walk into a folder; scan_tree passes false and pushes folders
    // on its own stack.
    if (real_dir && walk_folders) scan_tree(path, generation, pending);
}

void Indexer::scan_tree(const std::string& top, int64_t generation, size_t& pending) {
    // An explicit stack instead of recursion; folders are pushed in reverse, so they come off in
    // listing order.
    std::vector<std::string> stack{top};
    while (!stack.empty()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        watch(dir);  // before listing, so nothing made meanwhile is missed
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        std::vector<std::string> folders;
        while (struct dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name.empty() || name[0] == '.') continue;
            std::string path = dir + "/" + name;
            index_path(path, generation, false, pending);
            bool folder = e->d_type == DT_DIR;
            // Some file systems give no type in the entry; lstat decides, not following links.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            // index_path already removed a skipped folder; this test keeps it off the stack.
            if (folder && !skipped_folder(path, name)) folders.push_back(std::move(path));
        }
        ::closedir(d);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) stack.push_back(std::move(*it));
    }
}

void Indexer::full_scan() {
    resolve_skipped();  // links made or changed since the last walk
    store_.begin();
    // Taken inside the transaction, so the counter rises only if the scan commits.
    generation_ = store_.next_generation();
    size_t pending = 0;
    scan_tree(rules_.root, generation_, pending);
    // Every item the walk reached now carries generation_, so what is left behind is gone from
    // disk or under a skipped folder.
    store_.sweep(generation_);
    store_.commit();
}

bool Indexer::apply_events(int timeout_ms) {
    if (inotify_fd_ < 0) return false;
    struct pollfd p {inotify_fd_, POLLIN, 0};
    // Waits up to timeout_ms for events; nothing to read, or a poll error, returns false without a
    // transaction.
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    alignas(struct inotify_event) char buf[64 * 1024];
    bool any = false, overflow = false;
    store_.begin();
    size_t pending = 0;
    for (;;) {
        // Reads until the non-blocking fd has no more events, when read returns -1.
        ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        for (char* at = buf; at < buf + n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(at);
            // Each event is the header plus `len` bytes of name, so this steps to the next one.
            at += sizeof(struct inotify_event) + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            auto it = watched_.find(ev->wd);
            // IN_IGNORED: the kernel dropped the watch, as when its folder was deleted.
            if (ev->mask & IN_IGNORED) {
                if (it != watched_.end()) watched_.erase(it);
                continue;
            }
            // An event with no name concerns the watched folder itself, which its parent's watch
            // already reports.
            if (it == watched_.end() || ev->len == 0) continue;
            std::string name = ev->name;
            if (name.empty() || name[0] == '.') continue;
            std::string path = it->second + "/" + name;
            // Gone or moved away: its subtree and the watches below it are dropped.
            if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                store_.remove_tree(path);
                if (ev->mask & IN_ISDIR) forget_watches_under(path);
            } else if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                // New or moved in: a folder brings its contents along, so it is walked and
                // watched.
                index_path(path, generation_, true, pending);
            } else {
                index_path(path, generation_, false, pending);
            }
        }
    }
    store_.commit();
    // Events were lost, so after committing what did arrive the whole tree is scanned again.
    if (overflow) full_scan();
    return any;
}

}  // namespace dz::file_index
