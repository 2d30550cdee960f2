/*
 * Reads a whole file into memory only when it is a regular file within a size cap: the descriptor
 * is opened without blocking, examined with fstat, then read in 64 KiB chunks until end of file,
 * and every failure comes back as a one-line message rather than an errno.
 */
#include "util/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {

Result<std::string> read_regular_file(const std::string& path, uint64_t max_bytes) {
    using R = Result<std::string>;
    // O_NONBLOCK keeps open() from waiting on a named pipe that has no writer, and O_NOCTTY keeps
    // a terminal device from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return R::fail(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
    // Closes fd on every return below, failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return R::fail(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
    if (!S_ISREG(st.st_mode)) return R::fail("not a regular file");
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return R::fail("file too large");
    // Regular files ignore O_NONBLOCK; clear it anyway so a short read is only ever the end.
    (void)::fcntl(fd, F_SETFL, 0);
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return R::fail(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
        }
        if (n == 0) break;
        // The file may have grown since it was measured.
        if (out.size() + static_cast<size_t>(n) > max_bytes) return R::fail("file too large");
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace dz
