#pragma once
// Popup menus open on the screen, as the tray-menu watcher counts them.

#include <chrono>
#include <optional>
#include <vector>

namespace dz {

struct PopupWindow {
    bool menu_type = false;  // a popup or drop-down menu
    int width = 0, height = 0;
};

class PopupMenuProbe {
public:
    virtual ~PopupMenuProbe() = default;
    // The mapped override-redirect top-level windows; none when the screen
    // cannot be read.
    virtual std::optional<std::vector<PopupWindow>> popups() = 0;
    // Stops watching while nobody needs the answer.
    virtual void pause() {}
    // While watching, sleeps until a top-level window is mapped, unmapped,
    // moved or resized, `wake_fd` turns readable, or `max` has passed; the
    // next popups() takes the change. False when it cannot wait: the caller
    // then polls.
    virtual bool wait_for_change(std::chrono::milliseconds max, int wake_fd) {
        (void)max;
        (void)wake_fd;
        return false;
    }
};

}  // namespace dz
