#include "spotlight/spotlight_log.h"

#include "core/clock.h"
#include "core/data_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {

void spotlight_log_to(const std::filesystem::path& file, int64_t now, std::string_view message) {
    // Only a file of ours is started afresh, appended to or made: a link
    // planted at the name is refused, never followed nor removed, and
    // anything else there (a pipe, a device) is never written.
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uintmax_t(st.st_size) > kSpotlightLogMaxBytes)
        (void)::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                          0600);
    if (fd < 0) return;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    std::string line = std::to_string(now);
    line += ' ';
    line.append(message);
    line += '\n';
    // One write per line, so that lines of two threads never mix.
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
}

void spotlight_log(std::string_view message) {
    spotlight_log_to(data_dir() / "spotlight.log", now_ms(), message);
}

}  // namespace dz
