#include "platform/linux/gio_url_opener.h"

#include "platform/linux/gdk_backend.h"
#include "platform/linux/user_launch.h"

#include <gio/gio.h>

namespace dz {

Status GioUrlOpener::open(const std::string& url) {
    GError* error = nullptr;
    bool launched = false;
    GAppLaunchContext* context = user_launch_context();
    launched = launch_default_for_uri_for_user(url.c_str(), context, &error);  // the user's program, not part of ours
    g_object_unref(context);
    if (launched) return Status::ok();
    std::string message = error ? error->message : "no handler for the link";
    if (error) g_error_free(error);
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    return Status::fail(message);
}

}  // namespace dz
