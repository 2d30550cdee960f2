#pragma once
// The file search worker: a helper process started once and kept running,
// answering one request line on its stdin with one reply line on its
// stdout. A reader thread per worker turns its output into a channel of
// lines. At most one worker exists; it is used only under the slot's lock.

#include "util/guarded.h"
#include "util/status.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dz {

inline constexpr const char* kWorkerNotReady = "O índice de arquivos não respondeu";

// Lines from the worker's output, filled by its reader thread.
class LineChannel {
public:
    // False once the receiver is gone: the reader stops.
    bool send(std::string line);
    // The sender is done (the output ended).
    void close();
    // The receiver is gone (the worker was destroyed).
    void drop_receiver();
    // The next line, waiting until `deadline`; none when the time is up or
    // the channel is closed and empty. A deadline already past still takes
    // a line that is there.
    std::optional<std::string> receive_until(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> lines_;
    bool closed_ = false;
    bool receiver_gone_ = false;
};

// The pid of the running worker, readable without the worker's lock so that
// a settings change can end it without waiting for a query.
struct WorkerPid {
    std::mutex mutex;
    pid_t pid = 0;
    uint64_t generation = 0;
};

// One running worker. Destroying it ends the process (SIGKILL), closes its
// input and drops the channel, then reaps the process.
class SearchWorker {
public:
    SearchWorker(pid_t pid, int input_fd, std::shared_ptr<LineChannel> lines, std::shared_ptr<WorkerPid> pid_slot,
                 uint64_t generation);
    ~SearchWorker();
    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    pid_t pid() const { return pid_; }
    uint64_t generation() const { return generation_; }
    LineChannel& lines() { return *lines_; }
    // Writes `line` and a line feed; false when the worker's input is closed.
    bool write_line(const std::string& line);

private:
    pid_t pid_;
    int input_fd_;
    std::shared_ptr<LineChannel> lines_;
    std::shared_ptr<WorkerPid> pid_slot_;
    uint64_t generation_;
};

// How the worker is started and how long it is waited for.
struct WorkerLaunch {
    std::string program;             // absolute path
    std::vector<std::string> args;   // after the program's name
    std::chrono::milliseconds ready_timeout{10000};
    std::chrono::milliseconds reply_timeout{2500};
};

// The program's own worker, devoduzor-file-index in the running
// executable's folder, with no arguments.
WorkerLaunch file_search_worker_launch();

// The process-wide worker slot and the counters of the file queries; one
// is registered in the state registry.
class SearchWorkers {
public:
    explicit SearchWorkers(WorkerLaunch launch);

    const WorkerLaunch& launch() const { return launch_; }

    // Starts a worker when none is stored (warm_search_worker).
    Status warm();

    // Ends the running worker, if any, without waiting for a query that is
    // using it: the process is killed through its pid, and the slot is
    // emptied now when it is free, else by the query that holds it.
    void stop();

    // A ready worker, or the start's error text (start_search_worker).
    // Called with the slot's lock held.
    Result<std::unique_ptr<SearchWorker>> start();

    // True when the stored worker was ended by stop() and must be replaced.
    bool retired(const SearchWorker& w) const { return w.generation() <= retired_.load(); }

    // The pid of the running worker (0 for none).
    pid_t running_pid();

    // SEARCH_WORKER.
    Guarded<std::unique_ptr<SearchWorker>> slot;
    // LATEST_FILE_QUERY_SEQ and SEARCH_REQUEST_ID.
    std::atomic<uint64_t> latest_seq{0};
    std::atomic<uint64_t> request_id{0};

private:
    WorkerLaunch launch_;
    std::shared_ptr<WorkerPid> pid_slot_ = std::make_shared<WorkerPid>();
    std::atomic<uint64_t> next_generation_{0};
    std::atomic<uint64_t> retired_{0};
};

}  // namespace dz
