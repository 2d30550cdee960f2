/*
 * Starts one helper process and keeps it running, talking to it over two pipes. start() spawns the
 * process with its stdin and stdout wired to the pipes. A detached reader thread splits the
 * process's output into lines and sends them to a shared LineChannel, and start() waits for a
 * first line that contains "ready". Requests go out through write_line, which keeps SIGPIPE from
 * ending the program. A WorkerPid slot is shared by SearchWorkers and each SearchWorker, so stop()
 * can kill the process by its pid without taking the worker slot. Generation numbers mark a worker
 * retired by stop(), so that warm() replaces it.
 */
#include "spotlight/search_worker.h"

#include "util/json.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

extern char** environ;

namespace dz {

namespace {

// A reply far beyond anything the worker writes (100 rows) ends the reader.
constexpr size_t kLineMax = 16u << 20;

// Reads until end of file, a read error or a refused delivery. Bytes after the last line feed wait
// in `pending` across reads, and a last line without a line feed is still delivered at end of
// output. Closing the channel at the end wakes any receiver waiting in receive_until.
void read_worker_output(int fd, std::shared_ptr<LineChannel> lines) {
    std::string pending;
    char buf[8192];
    auto deliver = [&](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line that is not valid UTF-8 stops the reader the same way a gone receiver does. The
        // channel then closes, so later receives get nothing once the queue is empty.
        if (!valid_utf8(line)) return false;  // ends the reader
        return lines->send(std::move(line));
    };
    bool going = true;
    while (going) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!pending.empty()) deliver(std::move(pending));
            break;
        }
        pending.append(buf, size_t(n));
        size_t start = 0;
        // For example, pending "a\nb\nc" delivers "a" and "b" and leaves start at 4; the erase
        // below keeps "c" for the next read.
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
            if (!deliver(pending.substr(start, nl - start))) {
                going = false;
                break;
            }
        }
        pending.erase(0, start);
        // Only the unterminated tail is measured here, so one line longer than kLineMax that has
        // no line feed ends the reader.
        if (pending.size() > kLineMax) break;
    }
    ::close(fd);
    lines->close();
}

// write() on a pipe whose reader is gone raises SIGPIPE, which would end
// the program: the signal is held back on this thread and taken away.
bool write_without_sigpipe(int fd, const char* data, size_t size) {
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // SIGPIPE is blocked first, then a SIGPIPE that was already pending is noted. That older
    // signal is left alone, and only the one this write raises is consumed below.
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE);
    bool ok = true;
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        size -= size_t(n);
    }
    // After EPIPE, the write's SIGPIPE is pending on this thread. sigtimedwait with a zero timeout
    // takes it without waiting, so restoring the old mask does not deliver it.
    if (!ok && errno == EPIPE && !was_pending) {
        struct timespec zero {0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &zero) == -1 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

}  // namespace

bool LineChannel::send(std::string line) {
    std::lock_guard<std::mutex> lk(mutex_);
    // After the worker is destroyed, lines are refused so the reader thread stops instead of
    // filling a queue nobody reads.
    if (receiver_gone_) return false;
    lines_.push_back(std::move(line));
    cv_.notify_all();
    return true;
}

void LineChannel::close() {
    std::lock_guard<std::mutex> lk(mutex_);
    closed_ = true;
    cv_.notify_all();
}

void LineChannel::drop_receiver() {
    std::lock_guard<std::mutex> lk(mutex_);
    receiver_gone_ = true;
    // Queued lines are freed now. The channel itself lives on through the reader's shared pointer
    // until that thread ends.
    lines_.clear();
}

std::optional<std::string> LineChannel::receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lk(mutex_);
    // The predicate is checked before any waiting, so a queued line is taken even when the
    // deadline has passed. A closed, empty channel returns nothing at once.
    cv_.wait_until(lk, deadline, [&] { return !lines_.empty() || closed_; });
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

SearchWorker::SearchWorker(pid_t pid, int input_fd, std::shared_ptr<LineChannel> lines,
                           std::shared_ptr<WorkerPid> pid_slot, uint64_t generation)
    : pid_(pid), input_fd_(input_fd), lines_(std::move(lines)), pid_slot_(std::move(pid_slot)),
      generation_(generation) {}

SearchWorker::~SearchWorker() {
    {
        // The pid leaves the slot before the process is reaped, so a stop()
        // never signals a pid that was handed to another process.
        std::lock_guard<std::mutex> lk(pid_slot_->mutex);
        ::kill(pid_, SIGKILL);
        // The slot is cleared only while it still holds this process's pid.
        if (pid_slot_->pid == pid_) pid_slot_->pid = 0;
    }
    ::close(input_fd_);
    // The reader's next send then fails. The killed process's output also reaches end of file,
    // which ends the reader.
    lines_->drop_receiver();
    // Reaping the killed child keeps it from staying a zombie; waitpid is retried when a signal
    // interrupts it.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool SearchWorker::write_line(const std::string& line) {
    std::string with_end = line + "\n";
    return write_without_sigpipe(input_fd_, with_end.data(), with_end.size());
}

SearchWorkers::SearchWorkers(WorkerLaunch launch) : launch_(std::move(launch)) {}

Result<std::unique_ptr<SearchWorker>> SearchWorkers::start() {
    using R = Result<std::unique_ptr<SearchWorker>>;
    // Both pipes are close-on-exec. The dup2 actions give the child its own copies as stdin (read
    // end of in_pipe) and stdout (write end of out_pipe), and stderr goes to /dev/null.
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return R::fail(std::strerror(errno));
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        return R::fail(std::strerror(e));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The child starts with no blocked signals and with SIGPIPE at its default action, whatever
    // the parent's mask and handlers are.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch_.program.c_str()));
    for (const std::string& a : launch_.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc;
    {
        // The pid is in the slot before anyone could ask to stop it.
        std::lock_guard<std::mutex> lk(pid_slot_->mutex);
        // A program path that is empty or not absolute fails as ENOENT without spawning anything.
        rc = launch_.program.empty() || launch_.program[0] != '/'
                 ? ENOENT
                 : posix_spawn(&pid, launch_.program.c_str(), &actions, &attr, argv.data(), environ);
        if (rc == 0) {
            pid_slot_->pid = pid;
            // The counter rises once per successful spawn, so the first worker gets generation 1.
            // retired_ starts at 0, so no worker counts as retired until stop() runs.
            pid_slot_->generation = ++next_generation_;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        return R::fail(std::strerror(rc));
    }
    auto lines = std::make_shared<LineChannel>();
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lk(pid_slot_->mutex);
        generation = pid_slot_->generation;
    }
    // The worker exists before the reader thread starts. Every early return below therefore
    // destroys it, which kills and reaps the process.
    auto worker = std::make_unique<SearchWorker>(pid, in_pipe[1], lines, pid_slot_, generation);
    try {
        std::thread(read_worker_output, out_pipe[0], lines).detach();
    } catch (...) {
        ::close(out_pipe[0]);
        return R::fail(kWorkerNotReady);
    }
    auto first = lines->receive_until(std::chrono::steady_clock::now() + launch_.ready_timeout);
    // Any first line containing "ready" is accepted. A timeout, a closed output or any other first
    // line fails the start, and the dropped worker ends the process.
    if (!first || first->find("ready") == std::string::npos) return R::fail(kWorkerNotReady);
    return R(std::move(worker));
}

Status SearchWorkers::warm() {
    try {
        // The body runs under the slot's lock; a poisoned lock becomes an error status.
        return slot.with([&](std::unique_ptr<SearchWorker>& w) -> Status {
            // Example: if stop() retired generation 3, a stored worker of generation 3 is dropped
            // here, and the next start gives generation 4.
            if (w && retired(*w)) w.reset();
            if (w) return Status::ok();
            auto started = start();
            if (!started) return Status::fail(started.message());
            w = std::move(started.value());
            return Status::ok();
        });
    } catch (const PoisonedLock&) {
        return Status::fail(kPoisonedLock);
    }
}

void SearchWorkers::stop() {
    {
        std::lock_guard<std::mutex> lk(pid_slot_->mutex);
        if (pid_slot_->pid > 0) {
            ::kill(pid_slot_->pid, SIGKILL);
            // The generation is recorded so that warm() replaces this worker even when the slot
            // could not be emptied below.
            retired_.store(pid_slot_->generation);
        }
    }
    // Emptied now when no query holds the worker; otherwise that query sees
    // the output end and gives the worker up itself.
    try {
        (void)slot.try_with([](std::unique_ptr<SearchWorker>& w) { w.reset(); });
    } catch (...) {
    }
}

WorkerLaunch file_search_worker_launch() {
    WorkerLaunch launch;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // /proc/self/exe resolves to the running executable. If the link cannot be read, program stays
    // empty and start() fails with ENOENT.
    if (!ec) launch.program = (exe.parent_path() / "devoduzor-file-index").string();
    return launch;
}

// The pid is read under the pid slot's mutex, not the worker slot's lock.
pid_t SearchWorkers::running_pid() {
    std::lock_guard<std::mutex> lk(pid_slot_->mutex);
    return pid_slot_->pid;
}

}  // namespace dz
