#pragma once
// The window stack over EWMH: the windows above the morvek are those after
// it in _NET_CLIENT_LIST_STACKING (bottom to top). On a connection of its
// own, used by one caller at a time.

#include "platform/window_stack.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace dz {

namespace x11 {
class Connection;
}

class X11WindowStack : public WindowStack {
public:
    // `window_of` gives the X window of a label, none when it has none.
    explicit X11WindowStack(std::function<std::optional<unsigned long>(std::string_view)> window_of);
    ~X11WindowStack() override;

    std::optional<ScreenPoint> client_origin(std::string_view label) override;
    bool covered_above(std::string_view label, ScreenPoint p) override;

private:
    // Held only for X work, never while asking the shell (which may wait for
    // the main thread).
    std::mutex mutex_;
    std::unique_ptr<x11::Connection> conn_;
    std::function<std::optional<unsigned long>(std::string_view)> window_of_;
};

}  // namespace dz
