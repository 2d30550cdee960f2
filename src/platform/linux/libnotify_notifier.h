#pragma once
// Notifications through libnotify (the desktop's org.freedesktop.Notifications
// server), shown from the main thread.

#include "platform/notifier.h"

#include <functional>

namespace dz {

class LibnotifyNotifier : public Notifier {
public:
    // `post_main` runs a function on the thread of the GLib main loop.
    explicit LibnotifyNotifier(std::function<void(std::function<void()>)> post_main);
    void show(const std::string& title, const std::string& body) override;

private:
    std::function<void(std::function<void()>)> post_main_;
    bool ready_ = false;  // touched on the main thread only
};

}  // namespace dz
