// The media watcher's sleep with no player: woken by a player's name coming
// or going on a real bus, and by no other name.

#include "platform/linux/mpris_sessions.h"
#include "private_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace dz::test {
namespace {

using Wait = MediaSessions::Wait;
using namespace std::chrono_literals;

PrivateBus& private_bus() {
    static PrivateBus bus;
    return bus;
}

// Runs the main loop (where the bus signals arrive) until `f` is ready.
bool ready_while_looping(std::future<Wait>& f) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (f.wait_for(5ms) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > end) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    return true;
}

// Lets every signal sent so far reach this process's session connection and
// its handlers: a call's reply comes after the signals sent before it.
void deliver_pending() {
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (r) g_variant_unref(r);
    g_object_unref(c);
    for (int i = 0; i < 20; ++i)
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
}

void request_name(GDBusConnection* c, const char* name) {
    GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "RequestName", g_variant_new("(su)", name, 0u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(r, nullptr) << name;
    g_variant_unref(r);
}

TEST(MprisWait, WokenByAPlayerComingOrGoingOnly) {
    const std::string address = private_bus().address();
    MprisSessions sessions;
    // The first call only starts listening, and asks for a look at once.
    ASSERT_EQ(sessions.wait_for_change(0ms), Wait::Changed);
    deliver_pending();
    EXPECT_EQ(sessions.wait_for_change(0ms), Wait::TimedOut);

    // A player's own connection to the bus.
    GDBusConnection* player = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(player, nullptr);

    // Names that are not players' do not wake it.
    request_name(player, "org.example.NotAPlayer");
    request_name(player, "org.mpris.MediaPlayer2Extra");
    deliver_pending();
    EXPECT_EQ(sessions.wait_for_change(0ms), Wait::TimedOut);

    // A player coming wakes a long wait.
    std::future<Wait> woken = std::async(std::launch::async, [&] { return sessions.wait_for_change(10min); });
    request_name(player, "org.mpris.MediaPlayer2.dztest");
    ASSERT_TRUE(ready_while_looping(woken));
    EXPECT_EQ(woken.get(), Wait::Changed);
    // And one leaving.
    deliver_pending();
    (void)sessions.wait_for_change(0ms);
    woken = std::async(std::launch::async, [&] { return sessions.wait_for_change(10min); });
    g_dbus_connection_close_sync(player, nullptr, nullptr);
    ASSERT_TRUE(ready_while_looping(woken));
    EXPECT_EQ(woken.get(), Wait::Changed);

    g_object_unref(player);
    deliver_pending();
}

}  // namespace
}  // namespace dz::test
