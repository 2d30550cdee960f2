#pragma once
// The session key kept in a file of its own, readable by the user alone.
// Used where no Secret Service runs, and by tests.

#include "platform/secret_key_store.h"

#include <filesystem>
#include <mutex>

namespace dz {

// $XDG_CONFIG_HOME/devoduzor/session.key (XDG_CONFIG_HOME defaults to
// ~/.config): outside the data folder, so a copy of the data folder alone
// carries no key. Empty when no home folder can be found.
std::filesystem::path default_session_key_path();

class FileSecretKeyStore : public SecretKeyStore {
public:
    explicit FileSecretKeyStore(std::filesystem::path path) : path_(std::move(path)) {}

    // The 32 bytes of the file; nothing when it is missing or of another size.
    std::optional<SecretKey> find_key();
    // The file's key; not answered when the file exists but cannot be read.
    KeySearch find_keys() override;
    // Makes the folder (0700) and the file (0600) when there is no key yet.
    // When another process made one at the same moment, its key wins.
    std::optional<SecretKey> obtain_key() override;

    const std::filesystem::path& path() const { return path_; }

private:
    // `unreadable` is set when the file is there but could not be read.
    std::optional<SecretKey> read_locked(bool* unreadable = nullptr);
    std::filesystem::path path_;
    std::mutex mutex_;
};

}  // namespace dz
