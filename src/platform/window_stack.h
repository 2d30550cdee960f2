#pragma once
// The desktop's window stack as the morvek needs it: whether some other
// program's window covers a point of the morvek window.

#include <optional>
#include <string_view>
#include <vector>

namespace dz {

struct ScreenPoint {
    int x = 0, y = 0;  // physical screen pixels
};

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;  // physical screen pixels
};

// A window above the morvek, as far as covering it goes.
struct StackedWindow {
    bool viewable = false;       // mapped and shown
    bool minimized = false;
    bool own_process = false;
    bool click_through = false;  // input passes through it everywhere
    bool titled = false;
    bool other_desktop = false;  // on another virtual desktop
    std::optional<ScreenRect> rect;  // none when it cannot be read
};

// Whether one of the windows counts as covering the point: shown, not
// minimised, of another process, not click-through, titled, on this
// desktop, and its rectangle contains the point (left and top edges in,
// right and bottom edges out).
bool covers_point(const std::vector<StackedWindow>& above, ScreenPoint p);

class WindowStack {
public:
    virtual ~WindowStack() = default;
    // Top-left corner of the window's client area in physical screen pixels;
    // none when the window or its position cannot be read.
    virtual std::optional<ScreenPoint> client_origin(std::string_view label) = 0;
    // Whether a window above `label` in the stacking order contains the point
    // and counts as covering it: visible, not minimised, of another process,
    // titled, not click-through, not on another virtual desktop. Errors of
    // the walk count as not covered.
    virtual bool covered_above(std::string_view label, ScreenPoint p) = 0;
};

}  // namespace dz
