#pragma once
// The foreground window through EWMH: _NET_ACTIVE_WINDOW, its state, type,
// class, process and monitor compared with the morvek's.

#include "platform/foreground_probe.h"

#include <functional>
#include <memory>
#include <optional>

namespace dz {

namespace x11 {
class Connection;
}

class X11ForegroundProbe : public ForegroundProbe {
public:
    // `main_window` gives the morvek's X window, none while it has none.
    explicit X11ForegroundProbe(std::function<std::optional<unsigned long>()> main_window);
    ~X11ForegroundProbe() override;
    ActiveWindowInfo read() override;

private:
    std::unique_ptr<x11::Connection> conn_;
    std::function<std::optional<unsigned long>()> main_fn_;
    std::optional<unsigned long> main_;
};

}  // namespace dz
