#pragma once
// minisign signatures checked with libsodium: the prehashed (ED,
// BLAKE2b-512) and legacy (Ed) algorithms.

#include "util/status.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dz {

struct MinisignKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
    bool prehashed = false;  // ED: the signature covers the BLAKE2b-512 of the data
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// A public-key file ("untrusted comment:" line, then the key's base64 line)
// or the base64 line alone.
Result<MinisignKey> read_minisign_key(std::string_view text);

// A public key as the configuration holds it: the key file, base64-encoded.
Result<MinisignKey> read_minisign_key_b64(std::string_view b64);

// A signature file: untrusted comment, signature, trusted comment, global
// signature, one per line.
Result<MinisignSignature> read_minisign_signature(std::string_view text);

// The version a trusted comment names as "version:X" among its fields
// (separated by tabs or spaces); empty when it names none or more than one.
std::string signed_version(std::string_view trusted_comment);

// Checks `data` against the signature file `sig_text` (base64-encoded once
// more, as the feed carries it): the key id, the signature, the global
// signature over the trusted comment, and that the trusted comment names
// exactly `version`.
Status verify_minisign(const MinisignKey& key, std::string_view sig_b64, std::string_view data,
                       std::string_view version);

// The same for a signature file given as plain text.
Status verify_minisign_text(const MinisignKey& key, std::string_view sig_text, std::string_view data,
                            std::string_view version);

// The same for data known by its BLAKE2b-512 digest, as a download hashes it:
// a prehashed signature is checked against the digest alone, a legacy one,
// which covers the data itself, against what `read_data` answers.
Status verify_minisign_digest(const MinisignKey& key, std::string_view sig_b64,
                              const std::array<uint8_t, 64>& blake2b,
                              const std::function<Result<std::string>()>& read_data, std::string_view version);

}  // namespace dz
