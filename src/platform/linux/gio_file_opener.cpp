#include "platform/linux/gio_file_opener.h"

#include "platform/linux/gdk_backend.h"
#include "platform/linux/user_launch.h"

#include <gio/gio.h>

namespace dz {
namespace {

// How long the main thread waits for a file manager to answer.
constexpr int kShowItemsTimeoutMs = 2500;

std::string one_line(GError* error, const char* fallback) {
    std::string message = error ? error->message : fallback;
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    return message;
}

std::string uri_of(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return out;
}

Status launch_default(const std::string& uri) {
    GError* error = nullptr;
    bool launched = false;
    GAppLaunchContext* context = user_launch_context();
    launched = launch_default_for_uri_for_user(uri.c_str(), context, &error);  // the user's program, not part of ours
    g_object_unref(context);
    if (launched) return Status::ok();
    Status s = Status::fail(one_line(error, "no program for the item"));
    if (error) g_error_free(error);
    return s;
}

}  // namespace

Status GioFileOpener::open(const std::string& path) { return launch_default(uri_of(path)); }

Status GioFileOpener::reveal(const std::string& path) {
    const std::string uri = uri_of(path);
    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
        const gchar* uris[] = {uri.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
            nullptr, &error);
        g_object_unref(bus);
        if (reply) {
            g_variant_unref(reply);
            return Status::ok();
        }
    }
    if (error) g_error_free(error);
    // No file manager on the bus: open the folder that holds the item.
    GFile* file = g_file_new_for_path(path.c_str());
    GFile* parent = g_file_get_parent(file);
    g_object_unref(file);
    if (!parent) return Status::fail("the item has no folder to show");
    gchar* parent_uri = g_file_get_uri(parent);
    g_object_unref(parent);
    Status s = launch_default(parent_uri);
    g_free(parent_uri);
    return s;
}

}  // namespace dz
