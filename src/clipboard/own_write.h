#pragma once
// When the program last wrote the clipboard itself, so the watcher can tell
// its own copies from the user's.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace dz {

// Unix milliseconds of the latest own write; 0 until the first. The write
// commands store it right before and right after each write.
extern std::atomic<uint64_t> LAST_OWN_CLIPBOARD_WRITE;

// A change noticed less than this long after an own write is the program's.
inline constexpr std::chrono::milliseconds OWN_WRITE_GUARD{1200};

// Stores `now` (Unix ms) as the latest own write.
void stamp_own_clipboard_write(int64_t now);

// Whether a change noticed at `now` falls inside the guard of the stamp
// `last_own` (a stamp in the future counts as now).
bool inside_own_write_guard(int64_t now, uint64_t last_own);

}  // namespace dz
