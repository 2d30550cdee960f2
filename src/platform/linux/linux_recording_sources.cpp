#include "platform/linux/linux_recording_sources.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>

namespace dz {

namespace fs = std::filesystem;

LinuxRecordingSources::LinuxRecordingSources() : obs_logs_(obs_log_folders()), proc_("/proc") {}

LinuxRecordingSources::~LinuxRecordingSources() {
    if (inotify_ >= 0) close(inotify_);
}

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

namespace {

// A logs folder when it exists, else the nearest folder above it that does:
// the one where the next step of its making shows.
fs::path nearest_existing(const fs::path& folder) {
    fs::path p = folder;
    for (;;) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) return p;
        if (!p.has_relative_path()) return {};
        p = p.parent_path();
    }
}

}  // namespace

bool LinuxRecordingSources::arm() {
    std::set<fs::path> want;
    std::set<fs::path> logs;
    for (const fs::path& folder : obs_logs_) {
        if (folder.empty()) continue;
        fs::path p = nearest_existing(folder);
        if (p.empty()) continue;
        want.insert(p);
        if (p == folder) logs.insert(p);
    }
    bool same = want.size() == watched_.size();
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (want.count(it->first)) {
            ++it;
            continue;
        }
        inotify_rm_watch(inotify_, it->second);
        it = watched_.erase(it);
        same = false;
    }
    for (const fs::path& p : want) {
        if (watched_.count(p)) continue;
        same = false;
        // In a logs folder every write counts; above one, only what makes
        // or removes the next folder down.
        uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        if (logs.count(p)) mask |= IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB;
        int wd = inotify_add_watch(inotify_, p.c_str(), mask);
        if (wd >= 0) watched_[p] = wd;
    }
    return same;
}

bool LinuxRecordingSources::wait_for_change(std::chrono::milliseconds max, int wake_fd) {
    if (inotify_failed_) return false;
    if (inotify_ < 0) {
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) {
            inotify_failed_ = true;
            return false;
        }
    }
    // A folder made or removed since the last look changes what is
    // watched; what happened in between is only seen by looking again.
    if (!arm()) return true;
    if (watched_.empty()) return false;  // nothing to listen to: poll

    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const long long ms = std::clamp<long long>(max.count(), 0, 0x7fffffff);
    int r;
    do {
        r = poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(ms));
    } while (r < 0 && errno == EINTR);
    if (r > 0 && (fds[0].revents & POLLIN)) {
        alignas(inotify_event) char buf[4096];
        while (read(inotify_, buf, sizeof buf) > 0) {
        }
    }
    return true;
}

}  // namespace dz
