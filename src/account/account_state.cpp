#include "account/account_state.h"

#include "account/device_id.h"
#include "account/session_seal.h"
#include "app/data_dir.h"
#include "shell/state_registry.h"
#include "util/json.h"

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {
namespace fs = std::filesystem;
namespace {

// The whole of a regular file; nothing for a folder, a missing file or a
// read error.
std::optional<std::string> read_whole(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// Writes `content` to a temporary file beside `target` (mode 0600), flushes
// it to disk and renames it over `target`, so a reader sees the old file or
// the new one, never a mix.
bool write_atomically(const fs::path& target, std::string_view content) {
    fs::path tmp = target;
    tmp += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* p = content.data();
    size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    int dfd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace

fs::path account_file_path(const fs::path& data_dir) { return data_dir / "account.json"; }
fs::path session_file_path(const fs::path& data_dir) { return data_dir / "session.bin"; }

void save_account(const AccountStorage& storage, const AccountFile& file, const std::optional<std::string>& token) {
    (void)make_private_dirs(storage.data_dir);

    if (auto text = account_file_text(file)) (void)write_atomically(account_file_path(storage.data_dir), *text);

    const fs::path session = session_file_path(storage.data_dir);
    if (token && storage.keys) {
        if (auto sealed = protect_bytes(*storage.keys, *token, SESSION_ENTROPY)) {
            (void)write_atomically(session, *sealed);
            return;
        }
    }
    // No token, or one that cannot be sealed: no old token stays on disk.
    (void)::unlink(session.c_str());
}

AccountData load_account(const AccountStorage& storage) {
    AccountData d;
    if (auto text = read_whole(account_file_path(storage.data_dir))) d.file = read_account_file(*text);
    if (d.file.device_id.empty()) d.file.device_id = new_device_id();

    if (auto sealed = read_whole(session_file_path(storage.data_dir)); sealed && storage.keys) {
        if (auto plain = unprotect_bytes(*storage.keys, *sealed, SESSION_ENTROPY)) {
            if (!plain->empty() && valid_utf8(*plain)) d.token = std::move(*plain);
            else sodium_memzero(plain->data(), plain->size());
        }
    }
    // Without a token the account is signed out, whatever the file said.
    if (!d.token) d.file.user.reset();
    return d;
}

void startup_account(StateRegistry& states, const fs::path& data_dir, SecretKeyStore& keys) {
    AccountStorage storage{data_dir, &keys};
    AccountData d = load_account(storage);
    save_account(storage, d.file, d.token);
    states.manage<AccountState>(std::make_unique<AccountState>(std::move(storage), std::move(d)));
}

}  // namespace dz
