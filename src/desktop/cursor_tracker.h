#pragma once
// The cursor tracker: every 25 ms it compares the cursor with the morvek
// window and decides click-through, stealth, auto-collapse and where the
// eyes look. `cursor_step` is the whole decision over one reading; the
// thread only gathers the reading and carries the actions out. While the
// cursor stands still and no timer runs, another tick would decide nothing
// new, so the thread sleeps until the pointer moves or an input changes.

#include "core/app.h"
#include "core/watcher_clock.h"
#include "desktop/desktop_state.h"
#include "platform/pointer_probe.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace dz {

inline constexpr std::chrono::milliseconds kCursorPollInterval{25};
// At rest, the longest sleep between two ticks. Every input posts a
// wake-up (pointer and window events, the shared state's changes); this
// only bounds how long a missed one (a changed monitor, a window that
// stopped answering) can go unread.
inline constexpr std::chrono::milliseconds kCursorRestHeartbeat{30000};
inline constexpr double kHotRectTolerance = 4;     // physical px, every side
inline constexpr double kExpandedRectHeight = 60;  // physical px, strict
inline constexpr std::chrono::milliseconds kStealthReturnDelay{900};
inline constexpr std::chrono::milliseconds kRevealDwell{350};
inline constexpr double kRevealZoneHeight = 3;     // × scale
inline constexpr double kRevealZoneHalfWidth = 110;  // × scale
inline constexpr std::chrono::milliseconds kAutoCollapseDelay{300};

struct EyesReport {
    int x = 0, y = 0;
    bool down = false;
    bool operator==(const EyesReport&) const = default;
};

// What the thread remembers between ticks.
struct CursorTracker {
    std::optional<bool> last_ignore;  // unset until the first tick
    bool revealed = false;
    std::optional<MonoTime> outside_since;
    std::optional<MonoTime> zone_since;
    std::optional<MonoTime> auto_since;
    bool auto_fired = false;
    uint64_t last_generation = 0;
    std::optional<EyesReport> last_eyes;
    bool stealth = false;  // the decision last published
    std::optional<PointerSample> last_pointer;
};

// One reading, taken after the window, cursor and hot-rectangle reads
// succeeded.
struct CursorInputs {
    PointerSample pointer;
    const std::vector<Rect>* hot = nullptr;  // the page's rectangles
    bool smart_hide = false, always_on_top = false, auto_hide = true;
    bool foreground_readable = true;  // false when its lock is poisoned
    ForegroundState foreground;
    bool hotkey_taken = false;
    uint64_t generation = 0;
    bool eyes_active = false;
};

struct CursorActions {
    std::optional<bool> stealth;  // a changed decision to publish
    std::optional<bool> ignore;   // a changed click-through state to apply
    int collapses = 0;            // collapse requests to send, in order
    std::optional<EyesReport> eyes;
    bool inside = false;
    bool expanded = false;
    // Nothing left to decide until an input changes: the pointer read the
    // same as the tick before, no button is held and no timer is running.
    bool at_rest = false;
};

CursorActions cursor_step(CursorTracker& t, const CursorInputs& in, MonoTime now);

// One whole tick: reads the probe and the shared state, steps, and carries
// the actions out. `scratch` keeps its storage between ticks. True when the
// tracker is at rest.
bool cursor_tracker_tick(App& app, PointerProbe& probe, CursorTracker& t, MonoTime now,
                         std::vector<Rect>& scratch);

// The thread body: sleeps, then ticks, for the life of the process; at rest
// it sleeps in the probe until something changes.
[[noreturn]] void track_cursor(App& app, PointerProbe& probe, const WatcherClock& clock = {});

}  // namespace dz
