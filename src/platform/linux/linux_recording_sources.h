#pragma once
// The screen-recording detector's sources on Linux: OBS Studio's logs (the
// distribution's build in $XDG_CONFIG_HOME/obs-studio/logs, the Flatpak in
// ~/.var/app/com.obsproject.Studio/config/obs-studio/logs), the processes in
// /proc, and no consent store (X11 keeps no record of screen capture).
// Changes to the logs are heard through inotify: each logs folder, or while
// it is missing the nearest folder above it that exists.

#include "platform/recording_sources.h"

#include <filesystem>
#include <map>
#include <vector>

namespace dz {

class LinuxRecordingSources : public RecordingSources {
public:
    // The logs folders from the environment.
    LinuxRecordingSources();
    explicit LinuxRecordingSources(std::filesystem::path obs_logs, std::filesystem::path proc = "/proc")
        : obs_logs_{std::move(obs_logs)}, proc_(std::move(proc)) {}
    // The newest log of all the folders is read; on a tie, the later folder's.
    explicit LinuxRecordingSources(std::vector<std::filesystem::path> obs_logs, std::filesystem::path proc = "/proc")
        : obs_logs_(std::move(obs_logs)), proc_(std::move(proc)) {}
    ~LinuxRecordingSources() override;
    LinuxRecordingSources(const LinuxRecordingSources&) = delete;
    LinuxRecordingSources& operator=(const LinuxRecordingSources&) = delete;

    // Where OBS Studio keeps its logs, from XDG_CONFIG_HOME and HOME.
    static std::vector<std::filesystem::path> obs_log_folders();

    std::optional<ConsentKey> consent_key(std::string_view capability) override;
    std::optional<std::string> obs_log_tail(size_t max_bytes) override;
    std::optional<std::vector<std::string>> process_names() override;
    std::chrono::milliseconds uptime() override;
    bool wait_for_change(std::chrono::milliseconds max, int wake_fd) override;

private:
    // Watches the folders that tell of a change now; true when the set of
    // watched folders is the one watched before, so nothing was missed.
    bool arm();

    std::vector<std::filesystem::path> obs_logs_;
    std::filesystem::path proc_;
    int inotify_ = -1;
    bool inotify_failed_ = false;
    std::map<std::filesystem::path, int> watched_;  // folder → watch
};

}  // namespace dz
