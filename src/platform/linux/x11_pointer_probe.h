#pragma once
// The cursor relative to the morvek window through XQueryPointer on the
// window itself (one round trip gives both the position in the window and
// the buttons); the window's size follows its ConfigureNotify events. Raw
// pointer events of the XInput 2 extension, selected on the root window,
// wake a tracker at rest.

#include "platform/pointer_probe.h"

#include <functional>
#include <memory>
#include <optional>

namespace dz {

namespace x11 {
class Connection;
}

class X11PointerProbe : public PointerProbe {
public:
    // `window` gives the X window of the morvek (none while it has none);
    // `scale` its scale factor. Both are asked rarely.
    X11PointerProbe(std::function<std::optional<unsigned long>()> window, std::function<double()> scale);
    ~X11PointerProbe() override;

    std::optional<PointerSample> sample() override;
    bool wait_for_change(std::chrono::milliseconds max, int wake_fd) override;

private:
    bool attach();
    bool select_raw_events();

    std::unique_ptr<x11::Connection> conn_;
    std::function<std::optional<unsigned long>()> window_fn_;
    std::function<double()> scale_fn_;
    unsigned long win_ = 0;
    bool have_size_ = false;
    int width_ = 0, height_ = 0;
    double scale_ = 1.0;
    enum class Raw { Unknown, Selected, Unavailable } raw_ = Raw::Unknown;
};

}  // namespace dz
