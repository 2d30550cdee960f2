/*
 * Shows desktop notifications through libnotify. Each one is built on the main loop's thread,
 * where the library is initialised on first use and tried again on later calls until it succeeds.
 */
#include "platform/linux/libnotify_notifier.h"

#include <libnotify/notify.h>

namespace dz {

LibnotifyNotifier::LibnotifyNotifier(std::function<void(std::function<void()>)> post_main)
    : post_main_(std::move(post_main)) {}

void LibnotifyNotifier::show(const std::string& title, const std::string& body) {
    post_main_([this, title, body] {
        if (!ready_) ready_ = notify_init("DevoduZor");
        if (!ready_) return;
        NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
        notify_notification_show(n, nullptr);  // no server: nothing shown, nothing to do
        g_object_unref(n);
    });
}

}  // namespace dz
