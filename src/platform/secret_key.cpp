/*
 * Wipes a key's bytes when it is destroyed, and fills fresh keys from libsodium's random
 * generator.
 */
#include "platform/secret_key_store.h"

#include <sodium.h>

namespace dz {

SecretKey::~SecretKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

std::optional<SecretKey> SecretKey::random() {
    if (sodium_init() < 0) return std::nullopt;
    SecretKey k;
    randombytes_buf(k.data(), kSize);
    return k;
}

}  // namespace dz
