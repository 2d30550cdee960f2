#pragma once
// The session key in the desktop's Secret Service (the login keyring), with
// a private key file where no Secret Service answers.

#include "platform/file_secret_key_store.h"
#include "platform/secret_key_store.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

namespace dz {

class LinuxSecretKeyStore : public SecretKeyStore {
public:
    // `fallback_file`: where the key lives when the Secret Service fails or
    // does not answer within `timeout` (default_session_key_path()).
    explicit LinuxSecretKeyStore(std::filesystem::path fallback_file,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::optional<SecretKey> find_key() override;
    std::optional<SecretKey> obtain_key() override;

private:
    std::optional<SecretKey> find_locked();

    FileSecretKeyStore file_;
    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::optional<SecretKey> cached_;
    bool service_down_ = false;  // once it failed, the file serves for the rest of the run
};

}  // namespace dz
