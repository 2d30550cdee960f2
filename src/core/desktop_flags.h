#pragma once
// Process-wide flags of the morvek window and the desktop watchers. Each one
// is a single atomic read and written without a lock: writers only publish a
// value, readers poll it. The wake-ups let a watcher that sleeps while
// nothing moves hear that one of its inputs changed.

#include "util/wake_signal.h"

#include <atomic>
#include <cstdint>

namespace dz {

struct DesktopFlags {
    // Set once by the pages' start-up calls; the introduction polls them.
    std::atomic<bool> main_ready{false};
    std::atomic<bool> splash_shown{false};
    // Set by the introduction just before it sends morvek_intro, never
    // cleared: a morvek page loaded again after that (its web process
    // ended) is sent it anew when it reports ready.
    std::atomic<bool> intro_sent{false};
    // Follow the eyes and typing settings (written by apply_eyes_flags).
    std::atomic<bool> eyes_active{false};
    std::atomic<bool> typing_active{false};
    // The cursor tracker's last stealth decision.
    std::atomic<bool> stealth{false};
    // The last value given to set_side_window_enabled.
    std::atomic<bool> side_enabled{false};
    // Set by the Alt+X hotkey, taken by the cursor tracker.
    std::atomic<bool> hotkey_toggled{false};
    // Moved on by every set_hot.
    std::atomic<uint64_t> hot_rects_generation{0};
    // Published by the morvek hotkey thread when it starts; 0 before that.
    std::atomic<uint64_t> morvek_hotkey_thread_id{0};
    // Posted when the cursor tracker's inputs other than the pointer change:
    // new rectangles, the hotkey, the foreground, the settings.
    WakeSignal cursor_wake;
    // Posted when the eyes are switched on or off.
    WakeSignal tray_wake;
    // Posted when the typing tracker is switched on or off.
    WakeSignal typing_wake;
    // Posted when the settings change: the recording detector reads its
    // switches again.
    WakeSignal recording_wake;
};

// The one instance of the process.
DesktopFlags& desktop_flags();

}  // namespace dz
