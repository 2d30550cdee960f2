#pragma once
// The process-wide account: the record of account.json and the session
// token, behind one lock, with the two files that keep them.

#include "account/account_file.h"
#include "platform/secret_key_store.h"
#include "util/guarded.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace dz {

class StateRegistry;

std::filesystem::path account_file_path(const std::filesystem::path& data_dir);
std::filesystem::path session_file_path(const std::filesystem::path& data_dir);

// The record and the token as they live under the lock. A session exists
// while `token` is present; the token never reaches a page, a log or an
// error text.
struct AccountData {
    AccountFile file;
    std::optional<std::string> token;
    // session.bin could not be opened because a key store did not answer
    // (a Secret Service absent, locked or too slow): the file and the user
    // are kept as they are until it opens or turns out lost. Never saved.
    bool session_unopened = false;
};

// Where the account is kept: the data folder and the store of the key that
// seals the token. The key store outlives every user of this.
struct AccountStorage {
    std::filesystem::path data_dir;
    SecretKeyStore* keys = nullptr;
};

// Writes account.json (indented JSON) and session.bin (the sealed token),
// each through a temporary file in the same folder; deletes session.bin
// when there is no token or it cannot be sealed, unless it waits unopened.
// Failures are ignored: the next save repairs the files.
void save_account(const AccountStorage& storage, const AccountData& data);
void save_account(const AccountStorage& storage, const AccountFile& file, const std::optional<std::string>& token);

// Reads both files as start-up does: an unreadable account.json gives the
// empty record; an empty device id gets a new one; a session.bin that does
// not open to a non-empty UTF-8 text gives no token, and then no user. When
// a key store did not answer, session.bin is left unopened and the user kept.
AccountData load_account(const AccountStorage& storage);

// The opened bytes of session.bin as a token: a non-empty UTF-8 text; else
// nothing, and the bytes are wiped.
std::optional<std::string> usable_token(std::string plain);

class AccountState {
public:
    AccountState(AccountStorage storage, AccountData data) : storage_(std::move(storage)), data_(std::move(data)) {}

    // Runs fn(AccountData&) under the lock. A holder that failed inside does
    // not block later users: they go on with the record as it was left.
    template <typename Fn>
    decltype(auto) with(Fn&& fn) {
        return data_.with_even_poisoned(std::forward<Fn>(fn));
    }

    // For use inside `with`: writes the files from the data given.
    void save(const AccountData& d) const { save_account(storage_, d); }

    const AccountStorage& storage() const { return storage_; }

    // At most one attempt at a waiting session runs at a time.
    bool begin_resume() { return !resuming_.exchange(true); }
    void end_resume() { resuming_ = false; }

private:
    AccountStorage storage_;
    Guarded<AccountData> data_;
    std::atomic<bool> resuming_{false};
};

// Start-up: loads the account, writes both files back once (keeping a new
// device id and a cleared user; session.bin stays untouched while it waits
// unopened) and registers AccountState. Call once, before any other thread
// can reach the registry.
void startup_account(StateRegistry& states, const std::filesystem::path& data_dir, SecretKeyStore& keys);

}  // namespace dz
