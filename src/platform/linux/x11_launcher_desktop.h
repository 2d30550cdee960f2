#pragma once
// The launcher's desktop readings over X11: the pointer, XRandR monitors cut
// to _NET_WORKAREA, a window's geometry and _NET_ACTIVE_WINDOW. One
// connection of its own, shared by the threads that call it under a lock.

#include "platform/launcher_desktop.h"

#include <functional>
#include <memory>
#include <mutex>

namespace dz {

namespace x11 {
class Connection;
}

class X11LauncherDesktop : public LauncherDesktop {
public:
    // `scale` gives the toolkit's scale factor (X11 has one per display).
    explicit X11LauncherDesktop(std::function<double()> scale);
    ~X11LauncherDesktop() override;

    std::optional<CursorPoint> cursor_position() override;
    std::optional<WorkArea> monitor_at(int x, int y) override;
    std::optional<WindowSize> outer_size(uint64_t window) override;
    uint64_t active_window() override;
    std::string active_window_class() override;

private:
    std::mutex mutex_;
    std::unique_ptr<x11::Connection> conn_;
    std::function<double()> scale_;
};

}  // namespace dz
