#pragma once
// A D-Bus session bus of the tests' own: a dbus-daemon with nothing to
// start on demand (so no keyring installed on the machine can answer), made
// this process's session bus before anything connects to one.

#include <gio/gio.h>

#include <string>
#include <sys/types.h>

namespace dz::test {

class PrivateBus {
public:
    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    std::string folder_;
    std::string address_;
    pid_t pid_ = -1;
    GDBusConnection* session_ = nullptr;
};

}  // namespace dz::test
