#pragma once
// Time stamps of the native side: Unix milliseconds.

#include <chrono>
#include <cstdint>

namespace dz {

// Whole milliseconds since 1970-01-01 00:00 UTC, truncated; 0 for a moment
// before that.
int64_t unix_ms(std::chrono::system_clock::time_point t);

// unix_ms of the current time. Safe to call from any thread.
int64_t now_ms();

}  // namespace dz
