#pragma once
// What the typing tracker reads of the desktop: which keys are down, the
// pointer, the text caret and the focused control. Never the text itself.

#include <bitset>
#include <chrono>
#include <optional>

namespace dz {

struct DesktopPoint {
    int x = 0, y = 0;  // physical screen pixels
    bool operator==(const DesktopPoint&) const = default;
};

// left, top, right, bottom in physical screen pixels.
struct DesktopRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const DesktopRect&) const = default;
};

struct PointerState {
    bool left_down = false;
    std::optional<DesktopPoint> at;  // none when it cannot be read
};

// The control that has the keyboard focus, as the accessibility tree
// describes it.
struct FocusedControl {
    bool password = false;
    bool text_like = false;  // an edit, text, document or combo box
    std::optional<DesktopRect> rect;
};

class TypingDesktop {
public:
    virtual ~TypingDesktop() = default;
    // Virtual keys held now (one read of the whole keyboard).
    virtual std::bitset<256> keys_down() = 0;
    virtual PointerState pointer() = 0;
    // The focused control; none when nothing has the focus or the
    // accessibility tree cannot be asked.
    virtual std::optional<FocusedControl> focused_control() = 0;
    // The text caret of the control focused_control last found, as a point
    // at the caret's left edge and vertical middle; none when unknown.
    virtual std::optional<DesktopPoint> caret() = 0;
    // Top-left corner of the window main's outer frame; none when main is
    // missing.
    virtual std::optional<DesktopPoint> main_origin() = 0;
    // False once the connection behind it is gone for good.
    virtual bool alive() { return true; }
    // Sleeps until a key or a mouse button may have changed since the last
    // reads, until `wake_fd` (an eventfd, or -1) becomes readable, or until
    // `max` has passed. False, at once, from a desktop that cannot hear the
    // keyboard: its caller goes on polling.
    virtual bool wait_for_input(std::chrono::milliseconds /*max*/, int /*wake_fd*/) { return false; }
};

}  // namespace dz
