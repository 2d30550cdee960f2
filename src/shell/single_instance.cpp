#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;

namespace dz {

fs::path SingleInstance::runtime_folder() {
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
        struct stat st {};
        if (::stat(r, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return r;
    }
    fs::path dir = fs::temp_directory_path() / ("devoduzor-" + std::to_string(::getuid()));
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // Refuse a folder another user made for us.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return fs::path();
    ::chmod(dir.c_str(), 0700);
    return dir;
}

bool SingleInstance::acquire(const std::string& identifier) {
    fs::path dir = runtime_folder();
    if (dir.empty()) return true;  // no safe place for a lock: run unguarded rather than not at all
    lock_path_ = dir / (identifier + ".lock");
    socket_path_ = dir / (identifier + ".sock");
    lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) return true;
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
        return false;
    }
    return true;
}

void SingleInstance::hand_over(int argc, char** argv) {
    if (socket_path_.empty() || socket_path_.native().size() >= sizeof(sockaddr_un::sun_path)) return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string msg;
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) msg += cwd;
        msg.push_back('\0');
        for (int i = 0; i < argc; ++i) {
            msg += argv[i];
            msg.push_back('\0');
        }
        (void)!::write(fd, msg.data(), msg.size());
    }
    ::close(fd);
}

void SingleInstance::listen() {
    if (lock_fd_ < 0 || socket_path_.native().size() >= sizeof(sockaddr_un::sun_path)) return;
    ::unlink(socket_path_.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    ::chmod(socket_path_.c_str(), 0600);
    // The running instance does nothing with a hand-over: read it and drop it.
    std::thread([fd] {
        for (;;) {
            int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            char buf[4096];
            while (::read(c, buf, sizeof buf) > 0) {
            }
            ::close(c);
        }
    }).detach();
}

}  // namespace dz
