#pragma once
// One running instance per data folder: an flock on a lock file in the data
// folder itself, taken before anything else happens, so every start on that
// folder meets it whatever its other folders are. The running instance
// listens on a Unix socket in a private runtime folder and records its path
// in the lock file; a second start reads it there, hands its command line
// over and ends.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace dz {

// The folder for the socket, or an empty path with the reason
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

    // True when this process now holds the lock <identifier>.lock in
    // `data_folder` (made 0700, with any missing parents, when missing); the
    // file is 0600 and a symlink there is never followed. False when another
    // process holds it: the socket it recorded is then the one hand_over
    // uses. When the folder is not this user's or the lock file cannot be
    // used, the program runs unguarded and says so on stderr.
    bool acquire(const std::string& identifier, const std::filesystem::path& data_folder);
    // Sends argv and the working folder to the running instance (best
    // effort, bounded by kHandOverTimeout), only when that instance runs as
    // this user.
    void hand_over(int argc, char** argv);
    // Starts a listener that takes hand-overs from this user's processes and
    // does nothing with them, and records its socket in the lock file.
    void listen();

    // The socket listened on, or the one a second start found recorded.
    const std::filesystem::path& socket_path() const { return socket_path_; }
    // Hand-overs the listener has finished with (read to the end, cut off
    // or timed out), and connections it refused as another user's.
    size_t clients_done() const { return counters_->done.load(); }
    size_t clients_refused() const { return counters_->refused.load(); }

private:
    struct Counters {
        std::atomic<size_t> done{0};
        std::atomic<size_t> refused{0};
    };
    std::string identifier_;
    std::filesystem::path lock_path_;
    std::filesystem::path socket_path_;
    int lock_fd_ = -1;
    struct stat lock_id_ {};
    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

}  // namespace dz
