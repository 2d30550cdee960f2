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

// With the key of `keys`: protecting makes the key when there is none yet;
// unprotecting never does. Nothing when there is no key or the call fails.
std::optional<std::string> protect_bytes(SecretKeyStore& keys, std::string_view plain, std::string_view entropy);
std::optional<std::string> unprotect_bytes(SecretKeyStore& keys, std::string_view sealed, std::string_view entropy);

}  // namespace dz
