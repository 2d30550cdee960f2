#pragma once
// The cursor as the morvek's tracker sees it: where it is relative to the
// morvek window, which buttons are held, and the window's size and scale.

#include <chrono>
#include <optional>

namespace dz {

struct PointerSample {
    // Cursor position minus the window's outer position, physical pixels.
    double i = 0, j = 0;
    // The window's outer size; unavailable for this reading when false.
    bool have_size = false;
    double width = 0, height = 0;
    // The window's scale factor; 1.0 when it cannot be read.
    double scale = 1.0;
    bool left_down = false;
    bool right_down = false;
    bool operator==(const PointerSample&) const = default;
};

class PointerProbe {
public:
    virtual ~PointerProbe() = default;
    // None when the window does not exist or its position or the cursor
    // cannot be read.
    virtual std::optional<PointerSample> sample() = 0;
    // Sleeps until the pointer may have moved or a button changed, until
    // `wake_fd` (an eventfd, or -1) becomes readable, or until `max` has
    // passed. False, at once, from a probe that cannot hear the pointer:
    // its caller goes on polling.
    virtual bool wait_for_change(std::chrono::milliseconds max, int wake_fd);
};

}  // namespace dz
