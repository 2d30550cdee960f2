#pragma once
// Where the screen-recording detector looks: the system's record of which
// applications use the screen-capture capability, the log of OBS Studio,
// and the running processes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// One key of the capability consent store: its last-use times (file times,
// 100 ns units since 1601) when present, and its subkeys.
struct ConsentKey {
    std::string name;
    std::optional<uint64_t> last_used_start;
    std::optional<uint64_t> last_used_stop;
    std::vector<ConsentKey> subkeys;
};

class RecordingSources {
public:
    virtual ~RecordingSources() = default;
    // The consent store's key of one capability; none when it cannot be
    // opened (always, where the system keeps no such store).
    virtual std::optional<ConsentKey> consent_key(std::string_view capability) = 0;
    // The last `max_bytes` of OBS Studio's newest log; none when there is
    // no log or it cannot be read.
    virtual std::optional<std::string> obs_log_tail(size_t max_bytes) = 0;
    // The names of the running processes' executables; none when they
    // cannot be listed.
    virtual std::optional<std::vector<std::string>> process_names() = 0;
    // Time since the system started.
    virtual std::chrono::milliseconds uptime() = 0;
    // Sleeps until OBS Studio's logs may have changed (a log written,
    // added or removed, a logs folder made), until `wake_fd` (an eventfd,
    // or -1) becomes readable, or until `max` has passed. False, at once,
    // from sources that cannot hear such changes: their caller polls.
    virtual bool wait_for_change(std::chrono::milliseconds max, int wake_fd) {
        (void)max;
        (void)wake_fd;
        return false;
    }
};

}  // namespace dz
