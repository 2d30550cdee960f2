/*
 * Seals and opens byte strings with libsodium's XChaCha20-Poly1305. The entropy text serves as
 * associated data, so it must match on opening. protect_bytes seals under the store's single
 * sealing key. unprotect_with_every_key tries each key the store finds. It also reports whether a
 * store failed to answer, which lets callers tell a lost session from one to retry later.
 */
#include "account/session_seal.h"

#include <sodium.h>

namespace dz {
namespace {

constexpr unsigned char kFormat = 1;
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The store's keys are used directly as AEAD keys, so their size must match the cipher's.
static_assert(SecretKey::kSize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::optional<std::string> seal_bytes(const SecretKey& key, std::string_view plain, std::string_view entropy) {
    if (sodium_init() < 0) return std::nullopt;
    // Sized for the whole output: e.g. a 40-byte plain text gives 1 + 24 + 40 + 16 = 81 bytes.
    std::string out(1 + kNonce + plain.size() + kTag, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    o[0] = kFormat;
    randombytes_buf(o + 1, kNonce);
    unsigned long long clen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(o + 1 + kNonce, &clen, bytes(plain), plain.size(),
                                                   bytes(entropy), entropy.size(), nullptr, o + 1,
                                                   key.data()) != 0)
        return std::nullopt;
    // Trims to the length the encryption reports, counted after the format byte and the nonce.
    out.resize(1 + kNonce + clen);
    return out;
}

std::optional<std::string> open_bytes(const SecretKey& key, std::string_view sealed, std::string_view entropy) {
    if (sodium_init() < 0) return std::nullopt;
    // The shortest valid input, 41 bytes (1 + 24 + 16), is a sealed empty plain text. Shorter
    // input, or another format byte, fails before any decryption. This check also keeps clen -
    // kTag below from wrapping around.
    if (sealed.size() < 1 + kNonce + kTag || static_cast<unsigned char>(sealed[0]) != kFormat) return std::nullopt;
    const auto* s = bytes(sealed);
    const size_t clen = sealed.size() - 1 - kNonce;
    std::string plain(clen - kTag, '\0');
    unsigned long long plen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plen, nullptr,
                                                   s + 1 + kNonce, clen, bytes(entropy), entropy.size(), s + 1,
                                                   key.data()) != 0)
        return std::nullopt;
    plain.resize(plen);
    return plain;
}

std::optional<std::string> protect_bytes(SecretKeyStore& keys, std::string_view plain, std::string_view entropy) {
    auto key = keys.obtain_key();
    if (!key) return std::nullopt;
    return seal_bytes(*key, plain, entropy);
}

Unprotected unprotect_with_every_key(SecretKeyStore& keys, std::string_view sealed, std::string_view entropy) {
    Unprotected out;
    KeySearch found = keys.find_keys();
    // A token sealed while one store was away is under another's key.
    for (const SecretKey& key : found.keys) {
        if (auto plain = open_bytes(key, sealed, entropy)) {
            out.plain = std::move(plain);
            return out;
        }
    }
    // Reached only when no key opened the bytes; an open that succeeds returns with unanswered
    // left false.
    out.unanswered = !found.all_answered;
    return out;
}

std::optional<std::string> unprotect_bytes(SecretKeyStore& keys, std::string_view sealed, std::string_view entropy) {
    return unprotect_with_every_key(keys, sealed, entropy).plain;
}

}  // namespace dz
