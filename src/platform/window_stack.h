#pragma once
// The desktop's window stack as the morvek needs it: whether some other
// program's window covers a point of the morvek window.

#include <optional>
#include <string_view>

namespace dz {

struct ScreenPoint {
    int x = 0, y = 0;  // physical screen pixels
};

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
