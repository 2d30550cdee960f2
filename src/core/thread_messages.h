#pragma once
// Message queues of long-lived threads, addressed by a thread id that the
// owning thread publishes when it starts: a sender that only knows the id
// posts a (message, wparam, lparam) triple without touching the thread.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace dz {

// First number of the program's own thread messages.
inline constexpr uint32_t kWmApp = 0x8000;

struct ThreadMessage {
    uint32_t message = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;
};

// Owned by one thread for its life. Registered under a fresh non-zero id on
// construction, unregistered on destruction.
class ThreadMessageQueue {
public:
    ThreadMessageQueue();
    ~ThreadMessageQueue();
    ThreadMessageQueue(const ThreadMessageQueue&) = delete;
    ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;

    uint64_t id() const { return id_; }
    // Readable while messages wait: for poll() beside other sources.
    int wait_fd() const { return fd_; }
    // The oldest waiting message; none when the queue is empty.
    std::optional<ThreadMessage> take();
    // Blocks until a message waits or `timeout_ms` passed (-1: no limit).
    bool wait(int timeout_ms);

    void push(const ThreadMessage& m);

private:
    uint64_t id_;
    int fd_;
    std::mutex mutex_;
    std::deque<ThreadMessage> messages_;
};

// Posts to the queue registered under `thread_id`; false when there is none
// (id 0, or the thread ended).
bool post_thread_message(uint64_t thread_id, const ThreadMessage& m);

}  // namespace dz
