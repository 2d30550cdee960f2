// The tray on a real session bus and display: with a StatusNotifierWatcher
// on the bus the icon registers as a StatusNotifierItem, opens our own menu
// when the host asks for the context menu, and reports the hovered entry.
// Skipped where there is no display or no session bus.

#include "shell/gtk_tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace dz {
namespace {

// The fake watcher's only declared method is RegisterStatusNotifierItem, taking the item's service
// name as a single string, which the handler below reads with "(&s)".
constexpr const char* kWatcherXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)XML";

// A watcher on its own connection and thread, as a panel would run it.
class FakeWatcher {
public:
    FakeWatcher() {
        thread_ = std::thread([this] { run(); });
        // Waits at most 200 × 10 ms, about two seconds, for run() to set ready_. The constructor
        // returns either way, so the test checks ready() before going on.
        for (int i = 0; i < 200 && !ready_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FakeWatcher() {
        // Ending the loop lets run() drop its connection and context before the join returns.
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool ready() const { return ready_; }
    std::string registered() {
        // The D-Bus handler writes registered_ on the watcher's own thread, so the name is copied
        // out under the same mutex.
        std::lock_guard<std::mutex> lk(m_);
        return registered_;
    }

private:
    void run() {
        // A private context pushed as thread default makes the connection's replies and method
        // calls dispatch on this thread, not on the default context that the test itself pumps.
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        // A fresh connection from the session bus address, not the shared bus object, so the
        // watcher holds its own unique name apart from the tray's connection.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusConnection* conn = address ? g_dbus_connection_new_for_address_sync(
                                              address,
                                              GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                              nullptr, nullptr, nullptr)
                                        : nullptr;
        g_free(address);
        if (conn) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
            static const GDBusInterfaceVTable vt = {
                [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
                   GDBusMethodInvocation* inv, gpointer self) {
                    // "&s" borrows the string from params, so it is copied into registered_ before
                    // the handler returns.
                    const gchar* service = nullptr;
                    g_variant_get(params, "(&s)", &service);
                    auto* w = static_cast<FakeWatcher*>(self);
                    std::lock_guard<std::mutex> lk(w->m_);
                    w->registered_ = service ? service : "";
                    (void)sender;
                    // An empty reply completes the tray's registration call.
                    g_dbus_method_invocation_return_value(inv, nullptr);
                },
                nullptr, nullptr, {nullptr}};
            // `this` is the user data handed back as `self` in the handler above.
            g_dbus_connection_register_object(conn, "/StatusNotifierWatcher", info->interfaces[0], &vt, this, nullptr,
                                              nullptr);
            g_dbus_node_info_unref(info);
            // Claims the watcher's well-known name so the tray finds a watcher on the bus; any
            // reply counts as success, since the returned code is not read.
            GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                      nullptr);
            if (r) {
                g_variant_unref(r);
                // The loop exists before ready_ is set, so once the constructor returns the
                // destructor has a loop to quit.
                loop_ = g_main_loop_new(ctx, FALSE);
                ready_ = true;
                g_main_loop_run(loop_);
                g_main_loop_unref(loop_);
                loop_ = nullptr;
            }
            g_object_unref(conn);
        }
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
        // Also reached when the bus or the name cannot be had, which ends the constructor's wait
        // early instead of after two seconds.
        ready_ = true;
    }

    std::thread thread_;
    std::atomic<bool> ready_{false};
    GMainLoop* loop_ = nullptr;
    std::mutex m_;
    std::string registered_;
};

// Drains every pending event, sleeps 5 ms and repeats until `ms` have passed, giving D-Bus traffic
// from other threads and processes time to arrive.
void pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(GtkTrayTest, StatusNotifierItemOpensOurMenuAndReportsHover) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS") || !gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "needs a display and a session bus";
    // The watcher comes first so that it already owns its name when the tray is created.
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.ready());

    GtkTray tray;
    std::string clicked;
    TrayIconSpec spec;
    spec.id = "devoduzor";
    spec.tooltip = "DevoduZor";
    // Three entries with a separator in the middle, so the separator takes index 1 and "quit"
    // index 2.
    spec.menu = {{"toggle", "Mostrar", false}, {"", "", true}, {"quit", "Sair", false}};
    spec.rgba16.assign(1024, 200);
    spec.on_menu_event = [&](const std::string& id) { clicked = id; };
    ASSERT_TRUE(tray.create(spec));
    // With a watcher on the bus the tray is expected to choose the StatusNotifierItem backend.
    EXPECT_EQ(tray.backend(), "sni");
    EXPECT_EQ(tray.menu_length(), 3);
    pump(100);
    // rfind at position 0 returning 0 means the registered service name begins with that prefix.
    EXPECT_EQ(watcher.registered().rfind("org.kde.StatusNotifierItem-", 0), 0u) << watcher.registered();

    // The host asks for the context menu, as a panel does on a right click.
    GDBusConnection* host = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    // Sent without a reply callback; the test waits on menu_open() instead of on the reply.
    g_dbus_connection_call(host, watcher.registered().c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                           "ContextMenu", g_variant_new("(ii)", 100, 100), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                           nullptr, nullptr, nullptr);
    // Polls up to 100 times at 20 ms each, about two seconds, for the menu to open.
    for (int i = 0; i < 100 && !tray.menu_open(); ++i) pump(20);
    ASSERT_TRUE(tray.menu_open());

    // Hovering an entry is seen by position; the separator counts.
    EXPECT_EQ(tray.hovered_index(), -1);
    GtkWidget* menu = nullptr;
    // A popped-up GtkMenu sits inside its own toplevel, so each toplevel's child is checked; the
    // last match is kept.
    for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
        GtkWidget* w = gtk_bin_get_child(GTK_BIN(l->data));
        if (w && GTK_IS_MENU(w)) menu = w;
    }
    ASSERT_NE(menu, nullptr);
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    // Child 2 is "quit" because the separator at index 1 is a child of the menu as well.
    gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), GTK_WIDGET(g_list_nth_data(children, 2)));
    pump(50);
    EXPECT_EQ(tray.hovered_index(), 2);
    // TRUE deactivates the menu after activation, which is why the menu must then be closed and
    // report no hovered entry.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(g_list_nth_data(children, 2)), TRUE);
    g_list_free(children);
    pump(100);
    EXPECT_EQ(clicked, "quit");
    EXPECT_FALSE(tray.menu_open());
    EXPECT_EQ(tray.hovered_index(), -1);
    g_object_unref(host);
}

// Six entries whose texts all carry the same tag, long enough to live on
// the heap, with the separator where the real menu has it.
std::vector<TrayMenuItem> tagged_menu(int tag) {
    std::vector<TrayMenuItem> menu;
    // Six entries, with index 4 a separator and five text entries.
    for (int i = 0; i < 6; ++i) {
        if (i == 4) {
            menu.push_back({"", "", true});
            continue;
        }
        // For tag 200007 each text reads "generation 200007 of the tray menu", too long for a
        // short string's inline buffer.
        menu.push_back({"item" + std::to_string(i), "generation " + std::to_string(tag) + " of the tray menu", false});
    }
    return menu;
}

// True when every entry of a shown menu belongs to one generation.
bool whole(const std::vector<std::string>& shown) {
    // A menu of a single generation has exactly six entries with the separator shown as an empty
    // string at index 4.
    if (shown.size() != 6 || !shown[4].empty()) return false;
    for (size_t i = 0; i < shown.size(); ++i)
        if (i != 4 && shown[i] != shown[0]) return false;
    // Also refuses six blank entries, which would otherwise pass the equality test.
    return shown[0].rfind("generation ", 0) == 0;
}

TEST(GtkTrayTest, MenuChangesFromThreadsNeverShowATornMenu) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    GtkTray tray;
    TrayIconSpec spec;
    spec.id = "devoduzor";
    spec.menu = tagged_menu(0);
    spec.rgba16.assign(1024, 200);
    ASSERT_TRUE(tray.create(spec));
    ASSERT_TRUE(whole(tray.shown_menu()));

    // Writers on other threads (a refresh after a sync comes from a worker)
    // while the main loop rebuilds the menu from what they wrote.
    constexpr int kThreads = 4, kRounds = 400;
    // Counts writers still running; the main thread keeps looking at the menu until it reaches
    // zero.
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            // t * 100000 + r keeps every write distinct across threads, e.g. thread 2, round 7
            // writes tag 200007.
            for (int r = 1; r <= kRounds; ++r) (void)tray.set_menu("devoduzor", tagged_menu(t * 100000 + r));
            --running;
        });
    int torn = 0, checks = 0;
    while (running.load() > 0) {
        // The rebuild runs on the default context, so each iteration may swap in what a writer
        // just set.
        g_main_context_iteration(nullptr, FALSE);
        ++checks;
        if (!whole(tray.shown_menu())) ++torn;
    }
    for (auto& w : writers) w.join();
    // Lets a rebuild queued by the last writes run before the final comparison.
    pump(50);
    EXPECT_EQ(torn, 0) << "of " << checks << " looks at the menu";
    // The menu shown at the end is the last one written.
    std::vector<std::string> last;
    // Built the way shown_menu() renders it, with separators as empty strings.
    for (const auto& item : tray.items()) last.push_back(item.separator ? "" : item.text);
    EXPECT_EQ(tray.shown_menu(), last);
    EXPECT_EQ(tray.menu_length(), 6);
}

}  // namespace
}  // namespace dz
