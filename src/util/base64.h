#pragma once
// Standard base64 (RFC 4648 alphabet, padded), as pages write it with btoa.

#include "util/status.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

std::string base64_encode(const uint8_t* data, size_t size);
inline std::string base64_encode(std::string_view bytes) {
    return base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The bytes, or a one-line reason: a symbol outside the alphabet (with its
// byte value and offset), a wrong length, or misplaced padding.
Result<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace dz
