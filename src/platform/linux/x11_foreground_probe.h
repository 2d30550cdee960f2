#pragma once
// The foreground window through EWMH: _NET_ACTIVE_WINDOW, its state, type,
// class, process and monitor compared with the morvek's. Between readings
// it listens for the root's active-window property and for the foreground
// and morvek windows' state, moves and mapping.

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
    bool wait_for_change(std::chrono::milliseconds max) override;

private:
    void watch(unsigned long active);

    std::unique_ptr<x11::Connection> conn_;
    std::function<std::optional<unsigned long>()> main_fn_;
    std::optional<unsigned long> main_;
    bool root_selected_ = false;
    unsigned long watched_ = 0;       // the foreground window we listen to
    unsigned long watched_main_ = 0;  // the morvek window we listen to
};

}  // namespace dz
