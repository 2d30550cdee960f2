#include "platform/file_secret_key_store.h"

#include "util/private_file.h"
#include "util/user_dirs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {
namespace fs = std::filesystem;

fs::path default_session_key_path() {
    fs::path base = xdg_config_home();
    if (base.empty()) return {};
    return base / "devoduzor" / "session.key";
}

std::optional<SecretKey> FileSecretKeyStore::read_locked(bool* unreadable) {
    if (path_.empty()) return std::nullopt;
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);  // a pipe must not block us
    if (fd < 0) {
        // A missing file (or folder) or a link holds no key of ours; anything
        // else (no rights, an I/O error) may hide one.
        if (unreadable && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) *unreadable = true;
        return std::nullopt;
    }
    struct stat st {};
    std::optional<SecretKey> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(SecretKey::kSize)) {
        SecretKey k;
        size_t got = 0;
        while (got < SecretKey::kSize) {
            ssize_t r = ::read(fd, k.data() + got, SecretKey::kSize - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        if (got == SecretKey::kSize) out = k;
    }
    ::close(fd);
    return out;
}

std::optional<SecretKey> FileSecretKeyStore::find_key() {
    std::lock_guard<std::mutex> lk(mutex_);
    return read_locked();
}

KeySearch FileSecretKeyStore::find_keys() {
    std::lock_guard<std::mutex> lk(mutex_);
    KeySearch out;
    bool unreadable = false;
    if (auto k = read_locked(&unreadable)) out.keys.push_back(*k);
    out.all_answered = !unreadable;
    return out;
}

std::optional<SecretKey> FileSecretKeyStore::obtain_key() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (auto k = read_locked()) return k;
    if (path_.empty()) return std::nullopt;

    if (!create_private_folders(path_.parent_path())) return std::nullopt;
    auto key = SecretKey::random();
    if (!key) return std::nullopt;

    // A key that another process put in place meanwhile is never replaced:
    // that key is then the one to use. A file that is no key (wrong size)
    // is replaced.
    PrivateWrite how;
    struct stat st {};
    how.keep_existing = ::lstat(path_.c_str(), &st) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(key->data()), SecretKey::kSize);
    if (auto failed = write_private_file_detailed(path_, bytes, how)) {
        if (how.keep_existing && failed->step == WriteFailure::Step::Replace && failed->err == EEXIST)
            return read_locked();
        return std::nullopt;
    }
    return key;
}

}  // namespace dz
