#pragma once
// The identifier of this installation at the account service: a random
// version-4 UUID made once and kept in account.json.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace dz {

// Fills the buffer with random bytes; false when the source failed.
using RandomFill = std::function<bool(uint8_t* out, size_t len)>;

// The system's random source (getrandom).
bool system_random_fill(uint8_t* out, size_t len);

// 36 characters, lower-case hexadecimal in groups 8-4-4-4-12. When the
// random source fails, the current time stands in for the random bytes.
std::string new_device_id();
std::string new_device_id(const RandomFill& fill, std::chrono::system_clock::time_point now);

// The time as nanoseconds since 1970 (0 before it), a 128-bit little-endian
// number: the stand-in bytes when no random source answers.
std::array<uint8_t, 16> time_bytes(std::chrono::system_clock::time_point now);

// Sets the version-4 and variant bits and writes the UUID text.
std::string uuid_v4_text(std::array<uint8_t, 16> b);

}  // namespace dz
