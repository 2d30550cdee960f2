/*
 * Runs a dbus-daemon of its own in a fresh temporary folder and makes it the process's session
 * bus. The constructor writes a config file, forks and execs the daemon, reads the address the
 * daemon prints, exports it, and opens GIO's shared session connection against it. GIO keeps that
 * shared connection once made, so the object must be built before any other code in the process
 * asks for the session bus. The destructor drops the connection, stops and reaps the daemon, and
 * deletes the folder.
 */
#include "private_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dz::test {

PrivateBus::PrivateBus() {
    // mkdtemp replaces the XXXXXX in place, which works because std::string data is writable.
    std::string tmpl = (std::filesystem::temp_directory_path() / "dz-bus-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = tmpl;
    // The daemon listens on a socket it creates inside the folder and accepts EXTERNAL auth. The
    // policy lets any connection own any name, which the fake Secret Service needs in order to
    // claim its name.
    const std::string config = folder_ + "/session.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << folder_ << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // In the child, stdout becomes the pipe's write end, so --print-address=1 writes there. If
    // exec fails, _exit(127) closes the pipe with nothing written, and the parent's empty-address
    // check throws.
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the tests
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--nofork", "--print-address=1", ("--config-file=" + config).c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The daemon prints its address once it listens.
    char c;
    // Reads one byte at a time up to the first newline, retrying on EINTR; EOF or a read error
    // ends the loop with whatever was read.
    while (true) {
        ssize_t r = ::read(out[0], &c, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || c == '\n') break;
        address_.push_back(c);
    }
    ::close(out[0]);
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

    // The process's shared session connection, made now on this bus; it must
    // not end the process when the bus goes away at the end.
    GError* err = nullptr;
    // GIO reads the address exported just above, so this shared connection is made on the private
    // bus.
    session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!session_) {
        std::string why = err ? err->message : "?";
        if (err) g_error_free(err);
        throw std::runtime_error("cannot reach the private bus: " + why);
    }
    g_dbus_connection_set_exit_on_close(session_, FALSE);
}

// The shared connection is released first, then the daemon is stopped and waited for so no zombie
// remains. Folder removal errors are ignored through ec.
PrivateBus::~PrivateBus() {
    if (session_) g_object_unref(session_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

}  // namespace dz::test
