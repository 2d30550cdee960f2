#pragma once
// Sealing of the session token for session.bin: authenticated encryption
// under this user's session key, bound to a fixed context text.

#include "platform/secret_key_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The fixed context text that session.bin is sealed and opened with.
inline constexpr std::string_view SESSION_ENTROPY = "DevoduZor.session.v1.seal";
static_assert(SESSION_ENTROPY.size() == 25);

// Sealed form: a format byte, a random 24-byte nonce, then the cipher text
// with its 16-byte tag (XChaCha20-Poly1305, the entropy as associated data).
std::optional<std::string> seal_bytes(const SecretKey& key, std::string_view plain, std::string_view entropy);
// The plain bytes (possibly empty), or nothing when the bytes were sealed
// under another key or entropy, or were changed or cut.
std::optional<std::string> open_bytes(const SecretKey& key, std::string_view sealed, std::string_view entropy);

// Protecting seals under the store's sealing key, made when there is none
// yet; nothing when no key can be had or the call fails.
std::optional<std::string> protect_bytes(SecretKeyStore& keys, std::string_view plain, std::string_view entropy);

// What unprotecting came to: the plain bytes under the first key that opens
// them; else none, and `unanswered` tells that a key store did not answer,
// so a key that would open them may still turn up. Never makes a key.
struct Unprotected {
    std::optional<std::string> plain;
    bool unanswered = false;
};
Unprotected unprotect_with_every_key(SecretKeyStore& keys, std::string_view sealed, std::string_view entropy);
std::optional<std::string> unprotect_bytes(SecretKeyStore& keys, std::string_view sealed, std::string_view entropy);

}  // namespace dz
