/*
 * Starts the user's programs through GIO. A desktop entry's program gets inherited_file_mask()
 * applied in the child alone. Other app kinds go through plain g_app_info_launch_uris. The URI
 * launcher picks the scheme's default handler, else the content's handler, and hands
 * launch_app_for_user a one-item list.
 */
#include "platform/linux/user_launch.h"

#include "util/file_mode_mask.h"

#include <gio/gdesktopappinfo.h>

#include <cstdint>

namespace dz {

bool launch_app_for_user(GAppInfo* app, GList* uris, GAppLaunchContext* context, GError** error) {
    if (!G_IS_DESKTOP_APP_INFO(app)) return g_app_info_launch_uris(app, uris, context, error);
    // Taken here: the child may not read anything that could be mid-change.
    void* mask = reinterpret_cast<void*>(static_cast<uintptr_t>(inherited_file_mask()));
    return g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), uris, context, G_SPAWN_SEARCH_PATH,
                                                     set_file_mask_in_child, mask, nullptr, nullptr, error);
}

bool launch_default_for_uri_for_user(const char* uri, GAppLaunchContext* context, GError** error) {
    GAppInfo* app = nullptr;
    if (char* scheme = g_uri_parse_scheme(uri)) {
        if (*scheme) app = g_app_info_get_default_for_uri_scheme(scheme);
        g_free(scheme);
    }
    if (!app) {
        GFile* file = g_file_new_for_uri(uri);
        app = g_file_query_default_handler(file, nullptr, error);
        g_object_unref(file);
        if (!app) return false;
    }
    // A stack list node. The URI is neither copied nor freed, and the const_cast only fits GList's
    // data type.
    GList one{const_cast<char*>(uri), nullptr, nullptr};
    const bool ok = launch_app_for_user(app, &one, context, error);
    g_object_unref(app);
    return ok;
}

}  // namespace dz
