/*
 * Makes device ids as version-4 UUID text from 16 bytes, drawn from the system random source or,
 * when that fails, from the current time in nanoseconds.
 */
#include "account/device_id.h"

#include <cerrno>
#include <sys/random.h>

namespace dz {

bool system_random_fill(uint8_t* out, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::getrandom(out + done, len - done, 0);
        if (n < 0) {
            // Interrupted calls are retried; short reads continue from `done`.
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::array<uint8_t, 16> time_bytes(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    auto ns = duration_cast<nanoseconds>(now.time_since_epoch()).count();
    unsigned __int128 v = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
    std::array<uint8_t, 16> b{};
    for (auto& byte : b) {
        // Lowest byte first; a 64-bit nanosecond count fills only the first 8 bytes, so the rest
        // stay zero.
        byte = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
    return b;
}

std::string uuid_v4_text(std::array<uint8_t, 16> b) {
    // Version 4 goes in byte 6's high nibble and the variant bits 10 atop byte 8; e.g. 0xFF
    // becomes 0x4F and 0xBF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
}

std::string new_device_id(const RandomFill& fill, std::chrono::system_clock::time_point now) {
    std::array<uint8_t, 16> b{};
    // An empty fill counts as a failed one.
    if (!fill || !fill(b.data(), b.size())) b = time_bytes(now);
    return uuid_v4_text(b);
}

std::string new_device_id() {
    return new_device_id(system_random_fill, std::chrono::system_clock::now());
}

}  // namespace dz
