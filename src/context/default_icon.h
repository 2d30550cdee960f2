#pragma once
// Constant data of the application context.

namespace dz {

// The default window icon: 16 × 16 pixels, RGBA, rows from the top.
const unsigned char* default_icon_rgba();  // 1,024 bytes

// The update-signing public key: a minisign public-key file, base64-encoded.
inline constexpr const char* kUpdatePublicKeyB64 =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzRCNDQ2RDM2NUExQjZENQpSV1RWdHFGbDAwYTBOSFRFMHJNNWhJOFRmVUJ4bnJlTVRhRjdES3NlRy9PdlZrcnFQWi9IbFJjawo=";

}  // namespace dz
