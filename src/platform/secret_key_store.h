#pragma once
// Where the key that seals this user's session token is kept.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace dz {

// A 32-byte key, wiped from memory when it goes.
class SecretKey {
public:
    static constexpr size_t kSize = 32;
    SecretKey() { bytes_.fill(0); }
    explicit SecretKey(const std::array<uint8_t, kSize>& b) : bytes_(b) {}
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();

    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }
    bool operator==(const SecretKey& o) const { return bytes_ == o.bytes_; }

    // A fresh random key; nothing when the crypto library cannot start.
    static std::optional<SecretKey> random();

private:
    std::array<uint8_t, kSize> bytes_;
};

// What a search for the session keys found. A store that did not answer
// (absent, locked, too slow) may hold a key that is not in `keys`: a token
// that none of `keys` opens is then not known to be lost.
struct KeySearch {
    std::vector<SecretKey> keys;  // the key new tokens are sealed with first
    bool all_answered = true;
};

class SecretKeyStore {
public:
    virtual ~SecretKeyStore() = default;

    // Every key a token of this user may have been sealed with. Never makes a key.
    virtual KeySearch find_keys() = 0;

    // The key to seal with, made and stored first when there is none. Nothing
    // when no key could be kept anywhere (a key that cannot be kept would
    // seal a token nobody can open again).
    virtual std::optional<SecretKey> obtain_key() = 0;
};

}  // namespace dz
