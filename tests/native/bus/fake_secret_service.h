#pragma once
// A small Secret Service of the tests' own (org.freedesktop.secrets on the
// session bus), served from a thread of its own: one collection "login",
// plain sessions only. It can hold its items locked, or stop answering
// altogether as a hung keyring does.

#include <gio/gio.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dz::test {

class FakeSecretService {
public:
    enum class Mode {
        Answering,
        Locked,  // items are locked and never unlocked (no one types the password)
        Hung,    // owns the name but never answers a method call
    };

    struct Item {
        std::map<std::string, std::string> attributes;
        std::string label;
        std::string secret;
    };

    // Connects to the session bus and takes the name; returns once it is taken.
    explicit FakeSecretService(Mode mode);
    // Gives up the name and disconnects.
    ~FakeSecretService();
    FakeSecretService(const FakeSecretService&) = delete;
    FakeSecretService& operator=(const FakeSecretService&) = delete;

    // An item as an earlier run would have stored it.
    void put(const Item& item);
    std::vector<Item> items();

private:
    friend struct FakeSecretServiceCalls;
    void run();

    Mode mode_;
    std::mutex mutex_;
    std::vector<Item> items_;
    std::vector<GDBusMethodInvocation*> unanswered_;

    GMainContext* ctx_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* conn_ = nullptr;
    std::vector<guint> registrations_;
    std::thread thread_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
    std::string failure_;
};

}  // namespace dz::test
