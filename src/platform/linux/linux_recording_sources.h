#pragma once
// The screen-recording detector's sources on Linux: OBS Studio's logs (the
// distribution's build in $XDG_CONFIG_HOME/obs-studio/logs, the Flatpak in
// ~/.var/app/com.obsproject.Studio/config/obs-studio/logs), the processes in
// /proc, and no consent store (X11 keeps no record of screen capture).

#include "platform/recording_sources.h"

#include <filesystem>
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

    // Where OBS Studio keeps its logs, from XDG_CONFIG_HOME and HOME.
    static std::vector<std::filesystem::path> obs_log_folders();

    std::optional<ConsentKey> consent_key(std::string_view capability) override;
    std::optional<std::string> obs_log_tail(size_t max_bytes) override;
    std::optional<std::vector<std::string>> process_names() override;
    std::chrono::milliseconds uptime() override;

private:
    std::vector<std::filesystem::path> obs_logs_;
    std::filesystem::path proc_;
};

}  // namespace dz
