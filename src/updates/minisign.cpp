/*
 * Parses minisign public-key and signature files and checks an update against them with
 * libsodium's Ed25519 and BLAKE2b. Text is split into lines by lines_of, base64 lines are decoded,
 * and the bytes are copied at fixed offsets into MinisignKey and MinisignSignature. Each verify
 * entry point goes through read_for_key, which starts libsodium, parses the signature and compares
 * key ids. It then goes through check_signature, which tests the signature over the data or its
 * digest, then the global signature over signature plus trusted comment, then the version named in
 * the trusted comment.
 */
#include "updates/minisign.h"

#include "util/base64.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace dz {

namespace {

// The lines of a small text file; a last newline ends the last line, and a
// carriage return before a newline is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    // The loop stops once the remainder is empty, so a last newline yields no empty final line:
    // "a\r\nb\n" gives "a" and "b", "a\n\nb" gives "a", "" and "b", and an empty text gives no
    // lines at all.
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// Both prefixes are matched with starts_with, and the trusted comment kept later is whatever
// follows kTrusted on its line.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string hex_id(const std::array<uint8_t, 8>& id) {
    // minisign shows the id as a little-endian number.
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    // Bytes are printed from the last to the first, two uppercase hex digits each, so id bytes 01
    // 02 03 04 05 06 07 08 print as "0807060504030201".
    for (size_t i = id.size(); i-- > 0;) {
        s.push_back(digits[id[i] >> 4]);
        s.push_back(digits[id[i] & 15]);
    }
    return s;
}

// Decodes one base64 layer and returns the raw bytes as a string; `what` only names the input in
// the error text.
Result<std::string> decode_text_b64(std::string_view b64, const char* what) {
    auto bytes = base64_decode(b64);
    if (!bytes) return Result<std::string>::fail(std::string(what) + " is not base64: " + bytes.message());
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Result<MinisignKey> read_minisign_key(std::string_view text) {
    using R = Result<MinisignKey>;
    auto lines = lines_of(text);
    // A key file has two lines and its untrusted comment is dropped; a bare base64 line is taken
    // as is. Any other shape fails, including a key line followed by a blank line, since "key\n\n"
    // splits into two lines whose first is no comment.
    if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) lines.erase(lines.begin());
    if (lines.size() != 1) return R::fail("The update public key is not a minisign public key");
    auto bytes = base64_decode(lines[0]);
    if (!bytes) return R::fail("The update public key is not base64: " + bytes.message());
    // The decoded key is 2 algorithm bytes ("Ed") + 8 key-id bytes + 32 Ed25519 public-key bytes =
    // 42, hence the copies from offsets 2 and 10.
    if (bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return R::fail("The update public key is not a minisign Ed25519 key");
    MinisignKey k;
    std::memcpy(k.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(k.public_key.data(), bytes->data() + 10, 32);
    return k;
}

Result<MinisignKey> read_minisign_key_b64(std::string_view b64) {
    auto text = decode_text_b64(b64, "The update public key");
    if (!text) return Result<MinisignKey>::fail(text.message());
    return read_minisign_key(*text);
}

Result<MinisignSignature> read_minisign_signature(std::string_view text) {
    using R = Result<MinisignSignature>;
    auto lines = lines_of(text);
    // The four lines must come in order: untrusted comment, signature, trusted comment, global
    // signature. An extra trailing blank line makes five and fails.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return R::fail("The update signature is not a minisign signature file");
    auto sig = base64_decode(lines[1]);
    if (!sig) return R::fail("The update signature is not base64: " + sig.message());
    if (sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'D' && (*sig)[1] != 'd'))
        return R::fail("The update signature uses an unknown algorithm");
    auto global = base64_decode(lines[3]);
    if (!global) return R::fail("The update signature's global signature is not base64: " + global.message());
    if (global->size() != 64) return R::fail("The update signature's global signature has the wrong length");
    MinisignSignature s;
    s.prehashed = (*sig)[1] == 'D';
    std::memcpy(s.key_id.data(), sig->data() + 2, 8);
    std::memcpy(s.signature.data(), sig->data() + 10, 64);
    // The trusted comment is kept byte for byte after the prefix, because the global signature is
    // checked over exactly these bytes.
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::memcpy(s.global_signature.data(), global->data(), 64);
    return s;
}

std::string signed_version(std::string_view comment) {
    constexpr std::string_view prefix = "version:";
    std::string found;
    int count = 0;
    // Each single space or tab ends a field, so doubled separators give empty fields that never
    // match. "file:x version:2.1" yields "2.1", while "version:1 version:1" counts two and yields
    // empty even though both agree.
    while (!comment.empty()) {
        size_t end = comment.find_first_of(" \t");
        std::string_view field = comment.substr(0, end);
        if (field.starts_with(prefix)) {
            ++count;
            found = std::string(field.substr(prefix.size()));
        }
        if (end == std::string_view::npos) break;
        comment.remove_prefix(end + 1);
    }
    // A lone "version:" with nothing after it counts once but gives an empty string, which callers
    // treat like no version.
    return count == 1 ? found : std::string();
}

namespace {

// The checks after the key id: `signed_bytes` is the digest for a prehashed
// signature, else the data itself.
Status check_signature(const MinisignKey& key, const MinisignSignature& sig, const uint8_t* signed_bytes,
                       size_t signed_len, std::string_view version) {
    // The first check is Ed25519 over the data or its 64-byte digest, whichever the caller passes
    // for this algorithm.
    if (crypto_sign_verify_detached(sig.signature.data(), signed_bytes, signed_len, key.public_key.data()) != 0)
        return Status::fail("The update's signature does not match the package");
    // The global signature covers the 64 signature bytes followed by the trusted comment, so any
    // change to the comment fails the second check.
    std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    global += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const uint8_t*>(global.data()),
                                    global.size(), key.public_key.data()) != 0)
        return Status::fail("The update signature's trusted comment has been altered");
    // The version is read only after both signatures hold, so it comes from an authenticated
    // comment, and it must equal `version` exactly as a string.
    std::string named = signed_version(sig.trusted_comment);
    if (named.empty()) return Status::fail("The update signature names no version");
    if (named != version)
        return Status::fail("The update was signed for version " + named + ", not " + std::string(version));
    return Status::ok();
}

Result<MinisignSignature> read_for_key(const MinisignKey& key, std::string_view sig_text) {
    using R = Result<MinisignSignature>;
    // sodium_init may run on every call; a repeat call returns 1, which passes this test.
    if (sodium_init() < 0) return R::fail("libsodium could not start");
    auto sig = read_minisign_signature(sig_text);
    if (!sig) return sig;
    // Key ids are compared before any cryptography; a mismatch names both ids in hex.
    if (sig->key_id != key.key_id)
        return R::fail("The update was signed with another key (" + hex_id(sig->key_id) + ", expected " +
                       hex_id(key.key_id) + ")");
    return sig;
}

}  // namespace

Status verify_minisign_text(const MinisignKey& key, std::string_view sig_text, std::string_view data,
                            std::string_view version) {
    auto sig = read_for_key(key, sig_text);
    if (!sig) return Status::fail(sig.message());
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    // A legacy signature covers the data itself. A prehashed one covers its unkeyed 64-byte
    // BLAKE2b digest, computed here with no key (nullptr, 0).
    if (!sig->prehashed) return check_signature(key, *sig, bytes, data.size(), version);
    std::array<uint8_t, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
    return check_signature(key, *sig, digest.data(), digest.size(), version);
}

// The supplied digest must be that same unkeyed 64-byte BLAKE2b for a prehashed signature to
// match; read_data is called only for a legacy signature.
Status verify_minisign_digest(const MinisignKey& key, std::string_view sig_b64,
                              const std::array<uint8_t, 64>& blake2b,
                              const std::function<Result<std::string>()>& read_data, std::string_view version) {
    auto text = decode_text_b64(sig_b64, "The update signature");
    if (!text) return Status::fail(text.message());
    auto sig = read_for_key(key, *text);
    if (!sig) return Status::fail(sig.message());
    if (sig->prehashed) return check_signature(key, *sig, blake2b.data(), blake2b.size(), version);
    auto data = read_data();
    if (!data) return Status::fail(data.message());
    return check_signature(key, *sig, reinterpret_cast<const uint8_t*>(data->data()), data->size(), version);
}

Status verify_minisign(const MinisignKey& key, std::string_view sig_b64, std::string_view data,
                       std::string_view version) {
    // The feed carries the signature file base64-encoded, and its own lines are base64 again, so
    // there are two decodes in all.
    auto text = decode_text_b64(sig_b64, "The update signature");
    if (!text) return Status::fail(text.message());
    return verify_minisign_text(key, *text, data, version);
}

}  // namespace dz
