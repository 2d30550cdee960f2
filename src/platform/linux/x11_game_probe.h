#pragma once
// The foreground window for game detection through EWMH and XRandR: the
// active window's process, state and rectangle, its nearest monitor and the
// refresh rate of the mode that monitor shows.

#include "platform/game_window_probe.h"

#include <cstdint>
#include <memory>

namespace dz {

namespace x11 {
class Connection;
}

// Hertz of a mode, rounded to the nearest whole number; 0 when its timings
// are missing. Interlaced modes show twice the frames, double-scanned ones
// half.
uint32_t mode_refresh_hz(uint64_t dot_clock, uint32_t h_total, uint32_t v_total, bool interlace, bool double_scan);

class X11GameProbe : public GameWindowProbe {
public:
    X11GameProbe();
    ~X11GameProbe() override;
    GameWindowReading read() override;
    bool wait_for_change(std::chrono::milliseconds max, int wake_fd) override;

private:
    // Listens to the active window (property changes and structure) in
    // place of the one listened to before.
    void watch(unsigned long active);

    std::unique_ptr<x11::Connection> conn_;
    bool root_selected_ = false;
    unsigned long watched_ = 0;
};

// pidfd_open when the kernel has it (a reused process id then reads as
// gone), else kill(pid, 0).
std::unique_ptr<ProcessWatch> open_process_watch(uint32_t pid);

}  // namespace dz
