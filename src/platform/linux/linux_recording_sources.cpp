#include "platform/linux/linux_recording_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace dz {

namespace fs = std::filesystem;

LinuxRecordingSources::LinuxRecordingSources() : obs_logs_(obs_log_folders()), proc_("/proc") {}

std::vector<fs::path> LinuxRecordingSources::obs_log_folders() {
    std::vector<fs::path> out;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    bool has_home = home && *home == '/';
    if (config && *config == '/')
        out.push_back(fs::path(config) / "obs-studio" / "logs");
    else if (has_home)
        out.push_back(fs::path(home) / ".config" / "obs-studio" / "logs");
    // The Flatpak keeps its configuration in its own folder, whatever the
    // host's XDG_CONFIG_HOME says.
    if (has_home) out.push_back(fs::path(home) / ".var" / "app" / "com.obsproject.Studio" / "config" / "obs-studio" / "logs");
    return out;
}

std::optional<ConsentKey> LinuxRecordingSources::consent_key(std::string_view) { return std::nullopt; }

std::optional<std::string> LinuxRecordingSources::obs_log_tail(size_t max_bytes) {
    fs::path newest;
    fs::file_time_type newest_time{};
    bool found = false;
    // A folder that is missing or cannot be listed gives nothing; the
    // others still count.
    for (const fs::path& folder : obs_logs_) {
        if (folder.empty()) continue;
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec) continue;
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path& p = it->path();
            if (p.extension() != ".txt") continue;
            std::error_code tec;
            fs::file_time_type t = fs::last_write_time(p, tec);
            if (tec) continue;
            if (!found || t >= newest_time) {  // on a tie, the one listed later
                newest = p;
                newest_time = t;
                found = true;
            }
        }
    }
    if (!found) return std::nullopt;

    // Opened without blocking and read only when it is a regular file, so a
    // FIFO or device planted there cannot hang the thread.
    int fd = open(newest.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    off_t from = st.st_size > static_cast<off_t>(max_bytes) ? st.st_size - static_cast<off_t>(max_bytes) : 0;
    std::string out;
    out.resize(static_cast<size_t>(st.st_size - from));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = pread(fd, out.data() + got, out.size() - got, from + static_cast<off_t>(got));
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    out.resize(got);
    return out;
}

std::optional<std::vector<std::string>> LinuxRecordingSources::process_names() {
    std::error_code ec;
    fs::directory_iterator it(proc_, ec), end;
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (comm && std::getline(comm, name) && !name.empty()) names.push_back(std::move(name));
    }
    return names;
}

std::chrono::milliseconds LinuxRecordingSources::uptime() {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

}  // namespace dz
