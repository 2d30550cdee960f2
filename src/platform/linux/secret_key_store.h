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
    // How long one call to the Secret Service may take before it is
    // cancelled; it is given up for good half a second later. Start-up
    // waits for at most one such call.
    static constexpr std::chrono::milliseconds kDefaultTimeout{2000};
    static constexpr std::chrono::milliseconds kGiveUpAfterCancel{500};

    // `fallback_file`: where the key lives when the Secret Service fails or
    // does not answer in time (default_session_key_path()).
    explicit LinuxSecretKeyStore(std::filesystem::path fallback_file,
                                 std::chrono::milliseconds timeout = kDefaultTimeout);

    // The Secret Service's key (asked again on every call until it is
    // found) and the key file's, in that order. A service that is absent,
    // locked or too slow counts as not answered.
    KeySearch find_keys() override;
    // The Secret Service's key, made there when the service answers without
    // one; else the key file's. Never prompts to unlock a keyring.
    std::optional<SecretKey> obtain_key() override;

private:
    FileSecretKeyStore file_;
    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::optional<SecretKey> service_key_;
    bool known_missing_ = false;  // the last search found the service without a key
    // When the service last failed to answer: sealing does not wait on it
    // again for a while and uses the key file.
    std::optional<std::chrono::steady_clock::time_point> silent_at_;
};

}  // namespace dz
