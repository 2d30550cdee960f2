#pragma once
// One running instance per user: an flock on a lock file in a private runtime
// folder, taken before anything else happens. A second start hands its
// command line over on a Unix socket beside the lock and ends.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace dz {

// The folder for the lock and the socket, or an empty path with the reason
// in `why`. Only a folder that is ours, a real folder (no symlink) and
// closed to everyone else (0700) is taken, in this order:
// $XDG_RUNTIME_DIR; <temporary folder>/devoduzor-<uid>, made when missing;
// $XDG_CACHE_HOME/devoduzor-run (~/.cache), made when missing.
std::filesystem::path private_runtime_folder(std::string* why = nullptr);

// Pauses between failed accepts (a full descriptor table fails every accept
// at once): 50 ms after the first failure, doubling up to 2 s; a success
// starts again from the beginning.
class AcceptBackoff {
public:
    std::chrono::milliseconds on_failure();
    void on_success() { delay_ = {}; }

private:
    std::chrono::milliseconds delay_{};
};

class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // How long a hand-over may take to connect and send, and how long the
    // listener keeps one client that neither writes nor closes.
    static constexpr std::chrono::milliseconds kHandOverTimeout{2000};
    static constexpr std::chrono::milliseconds kClientTimeout{2000};

    // True when this process now holds the lock. Without a private folder or
    // a usable lock file the program runs unguarded, and says so on stderr.
    bool acquire(const std::string& identifier);
    // Sends argv and the working folder to the running instance (best
    // effort, bounded by kHandOverTimeout).
    void hand_over(int argc, char** argv);
    // Starts a listener that takes hand-overs and does nothing with them.
    void listen();

    // Hand-overs the listener has finished with (read to the end, cut off
    // or timed out).
    size_t clients_done() const { return counters_->done.load(); }

private:
    struct Counters {
        std::atomic<size_t> done{0};
    };
    std::filesystem::path lock_path_;
    std::filesystem::path socket_path_;
    int lock_fd_ = -1;
    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

}  // namespace dz
