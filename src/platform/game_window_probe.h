#pragma once
// The foreground window as game detection reads it: its process, its
// rectangle, the monitor it is nearest to and that monitor's refresh rate.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace dz {

// A rectangle by its edges, in X screen pixels (right and bottom outside).
struct EdgeRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const EdgeRect&) const = default;
};

struct GameWindowReading {
    bool exists = false;          // there is a foreground window
    unsigned long window = 0;     // its X window (the client, not the frame)
    long pid = 0;                 // its owner; 0 when unknown
    bool visible = false;         // mapped and viewable
    bool minimized = false;
    std::string class_name;
    bool shell_type = false;      // a desktop or dock window
    std::optional<std::string> stem;        // lower-case executable stem
    std::optional<EdgeRect> monitor;      // full rectangle of the nearest monitor
    std::optional<EdgeRect> window_rect;  // the window's own rectangle
    bool fullscreen_state = false;          // _NET_WM_STATE_FULLSCREEN
    uint32_t refresh_hz = 0;                // of that monitor; 0 when unread
};

class GameWindowProbe {
public:
    virtual ~GameWindowProbe() = default;
    virtual GameWindowReading read() = 0;
    // Sleeps until the foreground window may read differently (another
    // window became active, or the active one changed state, place or
    // mapping), `wake_fd` turns readable, or `max` has passed. False when
    // this probe cannot wait: the caller then sleeps instead.
    virtual bool wait_for_change(std::chrono::milliseconds max, int wake_fd) {
        (void)max;
        (void)wake_fd;
        return false;
    }
};

// Whether a process still runs. Holds on to the process it was opened for,
// so a process id reused by a later process does not count as alive.
class ProcessWatch {
public:
    virtual ~ProcessWatch() = default;
    virtual bool alive() = 0;
};

}  // namespace dz
