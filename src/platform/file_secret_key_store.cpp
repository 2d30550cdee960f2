#include "platform/file_secret_key_store.h"

#include "app/data_dir.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dz {
namespace fs = std::filesystem;
namespace {

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

fs::path home_dir() {
    if (const char* h = env_value("HOME")) return h;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* out = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir && *out->pw_dir)
        return out->pw_dir;
    return {};
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void sync_folder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

fs::path default_session_key_path() {
    fs::path base;
    if (const char* x = env_value("XDG_CONFIG_HOME"); x && x[0] == '/') {
        base = x;
    } else {
        fs::path home = home_dir();
        if (home.empty()) return {};
        base = home / ".config";
    }
    return base / "devoduzor" / "session.key";
}

std::optional<SecretKey> FileSecretKeyStore::read_locked() {
    if (path_.empty()) return std::nullopt;
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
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

std::optional<SecretKey> FileSecretKeyStore::obtain_key() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (auto k = read_locked()) return k;
    if (path_.empty()) return std::nullopt;

    const fs::path dir = path_.parent_path();
    if (!make_private_dirs(dir)) return std::nullopt;
    auto key = SecretKey::random();
    if (!key) return std::nullopt;

    // Written whole under a temporary name, then put in place.
    uint32_t salt = randombytes_random();
    fs::path tmp = path_;
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(salt);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    bool ok = write_all(fd, key->data(), SecretKey::kSize) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        return std::nullopt;
    }

    struct stat st {};
    bool exists = ::lstat(path_.c_str(), &st) == 0;
    if (!exists) {
        // A hard link never replaces a key that another process put in
        // place meanwhile; that key is then the one to use.
        if (::link(tmp.c_str(), path_.c_str()) == 0) {
            ::unlink(tmp.c_str());
            sync_folder(dir);
            return key;
        }
        if (errno == EEXIST) {
            ::unlink(tmp.c_str());
            return read_locked();
        }
        // File systems without hard links fall through to a rename.
    }
    // A file that is no key (wrong size) is replaced.
    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return std::nullopt;
    }
    sync_folder(dir);
    return key;
}

}  // namespace dz
