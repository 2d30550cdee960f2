#pragma once
// Popup menus on an X screen: mapped override-redirect children of the
// root window, followed through the root's SubstructureNotify events so an
// idle screen costs no round trip.

#include "platform/popup_menus.h"

#include <map>
#include <memory>

namespace dz {

namespace x11 {
class Connection;
}

class X11PopupMenus : public PopupMenuProbe {
public:
    X11PopupMenus();
    ~X11PopupMenus() override;
    std::optional<std::vector<PopupWindow>> popups() override;
    void pause() override;
    bool wait_for_change(std::chrono::milliseconds max, int wake_fd) override;

private:
    struct Tracked {
        bool menu_type = false;
        int width = 0, height = 0;
    };
    bool start();
    void track(unsigned long w);

    std::unique_ptr<x11::Connection> conn_;
    bool watching_ = false;
    std::map<unsigned long, Tracked> mapped_;  // override-redirect, mapped
};

}  // namespace dz
