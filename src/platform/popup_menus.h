#pragma once
// Popup menus open on the screen, as the tray-menu watcher counts them.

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
};

}  // namespace dz
