#pragma once
// A tray host of the tests' own, as a panel runs one: a
// StatusNotifierWatcher on the session bus, on a connection and thread of
// its own, that items register with; through its connection a test reads
// the item and its menu (com.canonical.dbusmenu) and sends the menu events a
// panel sends when the user opens, hovers and clicks.

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dz::test {

class TrayHost {
public:
    struct Item {
        std::string sender;  // the item's unique bus name
        std::string path;    // what it registered: its object path
    };
    struct Entry {
        int id = 0;
        std::string label;  // "" for a separator
        bool separator = false;
    };

    // Connects and takes the watcher's name; returns once it is taken.
    TrayHost();
    // Gives the name up and disconnects.
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool ready() const { return ready_; }
    std::optional<Item> item();

    // Calls made from the test's (main) thread, which iterates the default
    // main context while it waits: the item answers on that same loop.
    GVariant* call(const Item& item, const std::string& path, const char* interface, const char* method,
                   GVariant* params);
    // The item's StatusNotifierItem properties (a{sv}); null on failure.
    GVariant* properties(const Item& item);
    // The top level of the item's menu, read with GetLayout.
    std::vector<Entry> layout(const Item& item, const std::string& menu_path);
    // Sends the dbusmenu event `name` ("opened", "hovered", "clicked",
    // "closed") for the entry with `id` (0: the menu itself).
    bool event(const Item& item, const std::string& menu_path, int id, const char* name);

private:
    void run();

    std::thread thread_;
    GMainContext* ctx_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* conn_ = nullptr;
    bool ready_ = false;
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable started_cv_;
    std::optional<Item> item_;
};

}  // namespace dz::test
