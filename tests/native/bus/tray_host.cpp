/*
 * Serves the StatusNotifierWatcher interface on a session-bus connection of its own, run by a
 * worker thread with its own GMainContext, and keeps the last item that registers. The constructor
 * starts run() on that thread and blocks until run() has connected, exported the object and asked
 * for the watcher name; ready_ then tells whether the name was won. While ready_, the worker loop
 * dispatches registrations, which write item_ under mutex_, and item() copies it out under the
 * same lock. call() and its wrappers run on the test thread over conn_ and wait by iterating the
 * default context, so their replies are dispatched there.
 */
#include "tray_host.h"

#include <condition_variable>

namespace dz::test {

namespace {

// Introspection data for the exported object; the registration below passes interfaces[0], so this
// interface has to stay the first and only one.
constexpr const char* kWatcherXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)XML";

}  // namespace

TrayHost::TrayHost() {
    // run() sets started_ both when it connects and when no address or connection is found, so
    // this wait returns in either case.
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lk(mutex_);
    started_cv_.wait(lk, [this] { return started_; });
}

TrayHost::~TrayHost() {
    // When ready_ is false, run() never enters the loop and ends by itself, so only the join below
    // is needed.
    if (ready_) {
        // Quit from inside the host's own loop.
        g_main_context_invoke(
            ctx_,
            [](gpointer p) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(p));
                return G_SOURCE_REMOVE;
            },
            loop_);
    }
    if (thread_.joinable()) thread_.join();
}

void TrayHost::run() {
    // Pushing the context as thread default before connecting makes GDBus dispatch the exported
    // object's method and property calls on this thread's loop.
    ctx_ = g_main_context_new();
    g_main_context_push_thread_default(ctx_);
    loop_ = g_main_loop_new(ctx_, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    conn_ = address ? g_dbus_connection_new_for_address_sync(
                          address,
                          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                          nullptr, nullptr, nullptr)
                    : nullptr;
    g_free(address);
    if (conn_) {
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vt = {
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
                if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
                    const gchar* service = nullptr;
                    g_variant_get(params, "(&s)", &service);
                    auto* host = static_cast<TrayHost*>(self);
                    std::lock_guard<std::mutex> lk(host->mutex_);
                    // An item names itself by bus name or by object path.
                    Item item{sender ? sender : "", service ? service : ""};
                    // A bus name such as ":1.42" is turned into the path "/StatusNotifierItem", a
                    // service such as "/org/x/Item" is kept as the path, and an empty one stays
                    // empty. Each registration replaces item_, so only the latest is kept.
                    if (!item.path.empty() && item.path[0] != '/') item.path = "/StatusNotifierItem";
                    host->item_ = item;
                }
                g_dbus_method_invocation_return_value(inv, nullptr);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop, GError**,
               gpointer) -> GVariant* {
                // The host always reports itself registered and version 0;
                // RegisteredStatusNotifierItems, the remaining declared property, falls through to
                // an empty string array.
                if (g_strcmp0(prop, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
                if (g_strcmp0(prop, "ProtocolVersion") == 0) return g_variant_new_int32(0);
                return g_variant_new_strv(nullptr, 0);
            },
            nullptr,
            {nullptr}};
        g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", info->interfaces[0], &vt, this, nullptr,
                                          nullptr);
        g_dbus_node_info_unref(info);
        // On error or after the 5000 ms timeout, r is null and answer stays 0, so ready_ ends
        // false.
        GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  nullptr);
        guint32 answer = 0;
        if (r) {
            g_variant_get(r, "(u)", &answer);
            g_variant_unref(r);
        }
        {
            std::lock_guard<std::mutex> lk(mutex_);
            ready_ = answer == 1;  // the primary owner
            started_ = true;
        }
        started_cv_.notify_all();
        if (ready_) g_main_loop_run(loop_);
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
        conn_ = nullptr;
    }
    {
        std::lock_guard<std::mutex> lk(mutex_);
        started_ = true;
    }
    started_cv_.notify_all();
    g_main_context_pop_thread_default(ctx_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    g_main_context_unref(ctx_);
    ctx_ = nullptr;
}

std::optional<TrayHost::Item> TrayHost::item() {
    std::lock_guard<std::mutex> lk(mutex_);
    return item_;
}

GVariant* TrayHost::call(const Item& item, const std::string& path, const char* interface, const char* method,
                         GVariant* params) {
    // Reply lives on this stack frame, and the loop below doesn't return until the callback sets
    // done, so the pointer given to the callback stays valid. An error or the 10000 ms timeout
    // still sets done, with a null value that callers treat as failure.
    struct Reply {
        bool done = false;
        GVariant* value = nullptr;
    } reply;
    g_dbus_connection_call(
        conn_, item.sender.c_str(), path.c_str(), interface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr,
        [](GObject* source, GAsyncResult* res, gpointer d) {
            auto* r = static_cast<Reply*>(d);
            r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
            r->done = true;
        },
        &reply);
    while (!reply.done) g_main_context_iteration(nullptr, TRUE);
    return reply.value;
}

GVariant* TrayHost::properties(const Item& item) {
    GVariant* r = call(item, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    if (!r) return nullptr;
    GVariant* all = g_variant_get_child_value(r, 0);
    g_variant_unref(r);
    return all;
}

std::vector<TrayHost::Entry> TrayHost::layout(const Item& item, const std::string& menu_path) {
    std::vector<Entry> out;
    GVariant* r = call(item, menu_path, "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!r) return out;
    // The reply is (u(ia{sv}av)): child 1 is the root layout, and its child 2 holds the root's
    // children, each boxed in a variant.
    GVariant* root = g_variant_get_child_value(r, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        Entry e;
        GVariant* props = nullptr;
        // Only the id and properties are read; the nested av of submenu entries is skipped, so
        // deeper levels never reach out.
        g_variant_get(child, "(i@a{sv}av)", &e.id, &props, nullptr);
        const gchar* text = nullptr;
        if (g_variant_lookup(props, "type", "&s", &text) && g_strcmp0(text, "separator") == 0) e.separator = true;
        if (!e.separator && g_variant_lookup(props, "label", "&s", &text)) e.label = text;
        out.push_back(e);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(r);
    return out;
}

bool TrayHost::event(const Item& item, const std::string& menu_path, int id, const char* name) {
    // The event data is an int32 0 and the timestamp is 0; true means only that the item replied
    // without an error.
    GVariant* r = call(item, menu_path, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, name, g_variant_new_int32(0), 0u));
    if (!r) return false;
    g_variant_unref(r);
    return true;
}

}  // namespace dz::test
