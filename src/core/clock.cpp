/*
 * Converts system-clock moments to whole Unix milliseconds.
 */
#include "core/clock.h"

namespace dz {

int64_t unix_ms(std::chrono::system_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // Negative counts clamp to 0; 1,999,999 ns truncates to 1.
    return ns < 0 ? 0 : ns / 1'000'000;
}

int64_t now_ms() { return unix_ms(std::chrono::system_clock::now()); }

}  // namespace dz
