#include "shell/single_instance.h"

#include "util/private_file.h"
#include "util/user_dirs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace dz {

namespace {

// Ours, a real folder, and nobody else may enter, write or list it.
bool is_private_folder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

// The folder at `dir`, made 0700 when missing; empty when what is there is
// not a private folder of ours (a symlink, another user's, open to others).
fs::path private_folder_at(const fs::path& dir, std::string& why) {
    bool made = ::mkdir(dir.c_str(), 0700) == 0;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        why = dir.string() + ": " + std::strerror(errno);
        return {};
    }
    // A folder we just made may have lost bits to the umask; one that was
    // already there is taken only as it is.
    if (made && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && ::chmod(dir.c_str(), 0700) == 0)
        st.st_mode = (st.st_mode & ~07777) | 0700;
    if (!is_private_folder(st)) {
        why = dir.string() + " is not a private folder of this user";
        return {};
    }
    return dir;
}

// The folder at `dir` (made, with any missing parents, 0700 when missing),
// open for the *at calls; -1 with the reason in `why` when it cannot be made
// or is not a folder of this user.
int open_own_folder(const fs::path& dir, std::string& why) {
    if (Status s = create_private_folders(dir); !s) {
        why = "cannot create folder " + dir.string() + ": " + s.message();
        return -1;
    }
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        why = dir.string() + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    if (st.st_uid != ::getuid()) {
        ::close(fd);
        why = dir.string() + " is not a folder of this user";
        return -1;
    }
    return fd;
}

// The peer at the other end of a connected Unix socket runs as this user.
bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == ::getuid();
}

// The socket path the running instance wrote into its lock file: one
// absolute path and a newline, the socket in a private folder of this
// user. Empty for anything else (nothing recorded yet, a write under way,
// a path that could not be a socket of ours).
fs::path recorded_socket(int lock_fd) {
    char buf[sizeof(sockaddr_un::sun_path) + 1];
    ssize_t n;
    do n = ::pread(lock_fd, buf, sizeof buf, 0);
    while (n < 0 && errno == EINTR);
    if (n < 2 || buf[n - 1] != '\n' || buf[0] != '/') return {};
    const std::string text(buf, static_cast<size_t>(n - 1));
    if (text.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) return {};
    const fs::path socket = text;
    struct stat dir {}, sock {};
    if (::stat(socket.parent_path().c_str(), &dir) != 0 || !is_private_folder(dir)) return {};
    if (::lstat(socket.c_str(), &sock) != 0 || !S_ISSOCK(sock.st_mode) || sock.st_uid != ::getuid()) return {};
    return socket;
}

int ms_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, ms_until(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

sockaddr_un socket_address(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

// Accepts hand-overs and reads each one to its end without doing anything
// with it. Every client is non-blocking and has its own deadline, so one
// that never closes holds up nobody; a failing accept pauses the listening
// instead of spinning.
void serve_hand_overs(int listen_fd, std::shared_ptr<std::atomic<size_t>> done,
                      std::shared_ptr<std::atomic<size_t>> refused) {
    constexpr size_t kMaxClients = 16;
    constexpr size_t kMaxBytes = 64 * 1024;
    struct Client {
        int fd;
        Clock::time_point deadline;
        size_t bytes;
    };
    std::vector<Client> clients;
    AcceptBackoff backoff;
    Clock::time_point paused_until{};
    auto finish = [&](size_t i) {
        ::close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        done->fetch_add(1);
    };
    for (;;) {
        Clock::time_point now = Clock::now();
        bool listening = clients.size() < kMaxClients && now >= paused_until;
        std::vector<pollfd> fds;
        if (listening) fds.push_back({listen_fd, POLLIN, 0});
        Clock::time_point wake = Clock::time_point::max();
        if (!listening && now < paused_until) wake = paused_until;
        for (const Client& c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
            wake = std::min(wake, c.deadline);
        }
        int timeout = wake == Clock::time_point::max() ? -1 : ms_until(wake);
        int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) {
            std::this_thread::sleep_for(backoff.on_failure());
            continue;
        }
        size_t first_client = listening ? 1 : 0;
        // Clients first: their indexes match fds until one is removed.
        for (size_t i = clients.size(); i-- > 0;) {
            short rev = r > 0 ? fds[first_client + i].revents : 0;
            bool over = Clock::now() >= clients[i].deadline;
            if (rev) {
                char buf[4096];
                for (;;) {
                    ssize_t n = ::read(clients[i].fd, buf, sizeof buf);
                    if (n > 0) {
                        clients[i].bytes += static_cast<size_t>(n);
                        if (clients[i].bytes > kMaxBytes) {
                            over = true;
                            break;
                        }
                        continue;
                    }
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                    over = true;  // end of the hand-over, or an error
                    break;
                }
            }
            if (over) finish(i);
        }
        if (listening && r > 0 && fds[0].revents) {
            int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0 && !peer_is_this_user(c)) {
                // Another user's process reached the socket: nothing of
                // theirs is read.
                ::close(c);
                refused->fetch_add(1);
            } else if (c >= 0) {
                backoff.on_success();
                clients.push_back({c, Clock::now() + SingleInstance::kClientTimeout, 0});
            } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
                paused_until = Clock::now() + backoff.on_failure();
            }
        }
    }
}

}  // namespace

milliseconds AcceptBackoff::on_failure() {
    delay_ = delay_.count() == 0 ? milliseconds(50) : std::min(delay_ * 2, milliseconds(2000));
    return delay_;
}

fs::path private_runtime_folder(std::string* why_out) {
    std::string why;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/') {
        struct stat st {};
        if (::stat(r, &st) == 0 && is_private_folder(st)) return r;
        why = std::string(r) + " is not a private folder of this user; ";
    }
    std::string tmp_why;
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (!ec) {
        if (fs::path dir = private_folder_at(tmp / ("devoduzor-" + std::to_string(::getuid())), tmp_why); !dir.empty())
            return dir;
        why += tmp_why + "; ";
    }
    // Someone else holds the shared name: a folder of the user's own.
    fs::path cache = xdg_base_dir("XDG_CACHE_HOME", ".cache");
    std::string cache_why;
    if (!cache.empty() && ::mkdir(cache.c_str(), 0700) == 0) (void)::chmod(cache.c_str(), 0700);
    if (!cache.empty()) {
        if (fs::path dir = private_folder_at(cache / "devoduzor-run", cache_why); !dir.empty()) return dir;
        why += cache_why;
    } else {
        why += "no home folder";
    }
    if (why_out) *why_out = why;
    return {};
}

SingleInstance::~SingleInstance() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool SingleInstance::acquire(const std::string& identifier, const fs::path& data_folder) {
    identifier_ = identifier;
    std::string why;
    int dir_fd = open_own_folder(data_folder, why);
    if (dir_fd < 0) {
        std::fprintf(stderr, "single instance: %s; running without the guard\n", why.c_str());
        return true;
    }
    const std::string name = identifier + ".lock";
    lock_path_ = data_folder / name;
    // Whatever is not a regular file at the lock path (a symlink, a pipe, an
    // empty folder) is stale and may go: nothing of ours ever puts one there.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            int err = errno;
            if (fd >= 0) ::close(fd);
            if (fd < 0 && err != ELOOP && err != ENXIO && err != EISDIR) break;
            if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 &&
                errno != ENOENT)
                break;
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            socket_path_ = recorded_socket(fd);
            ::close(fd);
            ::close(dir_fd);
            return false;
        }
        // Held, and still the file at the lock path (not one a racing start
        // removed as stale).
        struct stat now {};
        if (::fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
            // What an earlier run recorded is gone with it.
            if (st.st_size != 0) (void)::ftruncate(fd, 0);
            lock_fd_ = fd;
            lock_id_ = st;
            ::close(dir_fd);
            return true;
        }
        ::close(fd);
    }
    const int err = errno;
    ::close(dir_fd);
    std::fprintf(stderr, "single instance: cannot use the lock file %s: %s; running without the guard\n",
                 lock_path_.c_str(), std::strerror(err));
    return true;
}

void SingleInstance::hand_over(int argc, char** argv) {
    if (socket_path_.empty() || socket_path_.native().size() >= sizeof(sockaddr_un::sun_path)) return;
    const Clock::time_point deadline = Clock::now() + kHandOverTimeout;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    sockaddr_un addr = socket_address(socket_path_);
    // A full backlog answers EAGAIN at once: try again until the deadline.
    bool connected = false;
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            connected = true;
            break;
        }
        if (errno == EINPROGRESS) {
            int err = 0;
            socklen_t len = sizeof err;
            connected = wait_ready(fd, POLLOUT, deadline) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
                        err == 0;
            break;
        }
        if ((errno != EAGAIN && errno != EINTR) || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    // Only to an instance of this user: the command line may name the
    // user's files.
    if (connected && peer_is_this_user(fd)) {
        std::string msg;
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) msg += cwd;
        msg.push_back('\0');
        for (int i = 0; i < argc; ++i) {
            msg += argv[i];
            msg.push_back('\0');
        }
        size_t sent = 0;
        while (sent < msg.size()) {
            ssize_t n = ::send(fd, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLOUT, deadline)) continue;
            break;
        }
    }
    ::close(fd);
}

void SingleInstance::listen() {
    if (lock_fd_ < 0) return;
    std::string why;
    const fs::path dir = private_runtime_folder(&why);
    if (dir.empty()) {
        std::fprintf(stderr, "single instance: %s; a second start cannot hand over\n", why.c_str());
        return;
    }
    // Named after the lock file, so instances on other data folders that
    // share the runtime folder keep sockets of their own.
    char tag[48];
    std::snprintf(tag, sizeof tag, "-%llx-%llx.sock", static_cast<unsigned long long>(lock_id_.st_dev),
                  static_cast<unsigned long long>(lock_id_.st_ino));
    const fs::path path = dir / (identifier_ + tag);
    if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "single instance: the socket path %s is too long; a second start cannot hand over\n",
                     path.c_str());
        return;
    }
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un addr = socket_address(path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    ::chmod(path.c_str(), 0600);
    socket_path_ = path;
    // Recorded in the lock file, where every later start on this data
    // folder looks, whatever runtime folder it would choose itself. The
    // file was emptied when the lock was taken, and a reader takes the
    // path only with its closing newline.
    const std::string record = socket_path_.native() + "\n";
    (void)::pwrite(lock_fd_, record.data(), record.size(), 0);
    auto done = std::shared_ptr<std::atomic<size_t>>(counters_, &counters_->done);
    auto refused = std::shared_ptr<std::atomic<size_t>>(counters_, &counters_->refused);
    std::thread([fd, done, refused] { serve_hand_overs(fd, done, refused); }).detach();
}

}  // namespace dz
