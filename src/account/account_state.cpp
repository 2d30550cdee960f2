#include "account/account_state.h"

#include "account/device_id.h"
#include "account/session_seal.h"
#include "core/state_registry.h"
#include "util/json.h"
#include "util/private_file.h"

#include <sodium.h>

#include <string>
#include <unistd.h>

namespace dz {
namespace fs = std::filesystem;

fs::path account_file_path(const fs::path& data_dir) { return data_dir / "account.json"; }
fs::path session_file_path(const fs::path& data_dir) { return data_dir / "session.bin"; }

void save_account(const AccountStorage& storage, const AccountData& data) {
    (void)create_private_folders(storage.data_dir);

    if (auto text = account_file_text(data.file)) (void)write_private_file(account_file_path(storage.data_dir), *text);

    const fs::path session = session_file_path(storage.data_dir);
    if (data.token && storage.keys) {
        if (auto sealed = protect_bytes(*storage.keys, *data.token, SESSION_ENTROPY)) {
            (void)write_private_file(session, *sealed);
            return;
        }
    }
    // A session that could not be opened yet is not thrown away for it.
    if (!data.token && data.session_unopened) return;
    // No token, or one that cannot be sealed: no old token stays on disk.
    (void)::unlink(session.c_str());
}

void save_account(const AccountStorage& storage, const AccountFile& file, const std::optional<std::string>& token) {
    save_account(storage, AccountData{file, token, false});
}

AccountData load_account(const AccountStorage& storage) {
    AccountData d;
    if (FileBytes text = read_whole_file(account_file_path(storage.data_dir)); text.ok())
        d.file = read_account_file(text.bytes);
    if (d.file.device_id.empty()) d.file.device_id = new_device_id();

    if (FileBytes sealed = read_whole_file(session_file_path(storage.data_dir)); sealed.ok() && storage.keys) {
        Unprotected opened = unprotect_with_every_key(*storage.keys, sealed.bytes, SESSION_ENTROPY);
        if (opened.plain) d.token = usable_token(std::move(*opened.plain));
        else d.session_unopened = opened.unanswered;
    }
    // Without a token the account is signed out, whatever the file said;
    // unless the key that would open the token did not answer.
    if (!d.token && !d.session_unopened) d.file.user.reset();
    return d;
}

std::optional<std::string> usable_token(std::string plain) {
    if (!plain.empty() && valid_utf8(plain)) return plain;
    sodium_memzero(plain.data(), plain.size());
    return std::nullopt;
}

void startup_account(StateRegistry& states, const fs::path& data_dir, SecretKeyStore& keys) {
    AccountStorage storage{data_dir, &keys};
    AccountData d = load_account(storage);
    save_account(storage, d);
    states.manage<AccountState>(std::make_unique<AccountState>(std::move(storage), std::move(d)));
}

}  // namespace dz
