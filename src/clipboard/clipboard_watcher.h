#pragma once
// The clipboard watcher: woken by each change of the clipboard's owner, it
// compares the clipboard's sequence number and, on a change that is not the
// program's own write, not marked secret and while `clip_capture` is on,
// captures it and emits `clip_copied` to main. A clipboard that cannot wait
// for its owner's change is polled every CLIP_POLL_INTERVAL instead.

#include "clipboard/clip_capture.h"
#include "core/app.h"
#include "platform/clipboard_access.h"
#include "util/json.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace dz {

inline constexpr std::chrono::milliseconds CLIP_POLL_INTERVAL{350};
// The longest wait for an owner change. Only an owner change moves the
// sequence number, so a look between two is a guard that costs a wake-up
// and finds nothing; it is kept rare.
inline constexpr std::chrono::milliseconds CLIP_REST_GUARD{30000};

// The thread's memory between polls.
struct ClipWatcher {
    uint64_t last_seen = 0;
};

// What one poll needs besides the clipboard.
struct ClipPollInputs {
    std::function<bool()> capture_on;  // asked only after a change
    int64_t now_ms = 0;
    uint64_t last_own_write = 0;
};

// Whether the change carries the password managers' secret mark. A mark that
// cannot be read is looked for again like a busy read (CAPTURE_ATTEMPTS,
// CAPTURE_RETRY_PAUSE apart); still unreadable after those, it counts as set.
bool marked_secret(ClipboardAccess& clip, const CaptureDeps& deps);

// One poll: the capture to send, or nothing. A change is taken as seen
// whatever follows, so a skipped change is never captured later.
std::optional<Json> clip_poll(ClipWatcher& w, ClipboardAccess& clip, const ClipPollInputs& in,
                              const CaptureDeps& deps);

// `clip_capture` from the live settings; a poisoned lock counts as on.
bool clip_capture_enabled(App& app);

// The thread body: never returns. What is on the clipboard at start is
// never captured.
[[noreturn]] void watch_clipboard(App& app, ClipboardAccess& clip, MimeLookup mime_for_extension,
                                  std::function<void(std::chrono::milliseconds)> sleep = {});

}  // namespace dz
