#pragma once
// What the launcher reads of the desktop to open where the user is looking
// and to know whether it holds the focus: the cursor, the monitor under a
// point, a window's outer size and the active window. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace dz {

struct CursorPoint {
    double x = 0, y = 0;  // physical pixels
};

struct WindowSize {
    int width = 0, height = 0;  // physical pixels
};

// A monitor's work area (the part no panel or dock covers; the whole
// monitor when the desktop gives none) and its scale factor.
struct WorkArea {
    int x = 0, y = 0, width = 0, height = 0;  // physical pixels
    double scale = 1.0;
};

class LauncherDesktop {
public:
    virtual ~LauncherDesktop() = default;
    virtual std::optional<CursorPoint> cursor_position() = 0;
    // The monitor containing the point; none when it lies on no monitor.
    virtual std::optional<WorkArea> monitor_at(int x, int y) = 0;
    // Outer size of a top-level window, its frame included.
    virtual std::optional<WindowSize> outer_size(uint64_t window) = 0;
    // The active window; 0 when there is none or it cannot be read.
    virtual uint64_t active_window() = 0;
    // The class of the active window, at most 63 characters; empty when
    // unknown. Never its title, which may hold private text.
    virtual std::string active_window_class() = 0;
};

}  // namespace dz
