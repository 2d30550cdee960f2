#pragma once
// One running instance per user: an flock on a lock file in the runtime
// folder, taken before anything else happens. A second start hands its
// command line over on a Unix socket beside the lock and ends.

#include <filesystem>
#include <string>

namespace dz {

class SingleInstance {
public:
    // Folder for the lock and socket: $XDG_RUNTIME_DIR, else a per-user
    // 0700 folder in the temporary folder.
    static std::filesystem::path runtime_folder();

    // True when this process now holds the lock.
    bool acquire(const std::string& identifier);
    // Sends argv and the working folder to the running instance (best effort).
    void hand_over(int argc, char** argv);
    // Starts a listener that takes hand-overs and does nothing with them.
    void listen();

private:
    std::filesystem::path lock_path_;
    std::filesystem::path socket_path_;
    int lock_fd_ = -1;
};

}  // namespace dz
