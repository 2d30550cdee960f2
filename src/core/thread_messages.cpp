/*
 * Keeps per-thread message queues in a process-wide map from id to queue. Each ThreadMessageQueue
 * registers itself on construction; post_thread_message finds it by id and pushes while holding
 * the registry lock. The owner thread waits on the eventfd or through wait(), then drains with
 * take().
 */
#include "core/thread_messages.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>

namespace dz {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<uint64_t, ThreadMessageQueue*> queues;
    uint64_t next_id = 1;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives detached threads at exit
    return *r;
}

}  // namespace

// When eventfd fails fd_ is negative; the queue still registers and holds messages, but nothing
// signals them.
ThreadMessageQueue::ThreadMessageQueue() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.mutex);
    id_ = r.next_id++;
    r.queues[id_] = this;
}

// Unregistering under the registry lock first means a post already inside post_thread_message
// finishes its push before the queue goes away.
ThreadMessageQueue::~ThreadMessageQueue() {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lk(r.mutex);
        r.queues.erase(id_);
    }
    if (fd_ >= 0) close(fd_);
}

void ThreadMessageQueue::push(const ThreadMessage& m) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        messages_.push_back(m);
    }
    uint64_t one = 1;
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

std::optional<ThreadMessage> ThreadMessageQueue::take() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (messages_.empty()) {
        uint64_t n;
        if (fd_ >= 0) (void)!read(fd_, &n, sizeof n);  // drain the wake-ups
        return std::nullopt;
    }
    ThreadMessage m = messages_.front();
    messages_.pop_front();
    return m;
}

// The answer comes from the queue, not from poll, so a timeout, an interrupted wait or a leftover
// wake-up with nothing queued all give false.
bool ThreadMessageQueue::wait(int timeout_ms) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (!messages_.empty()) return true;
    }
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    std::lock_guard<std::mutex> lk(mutex_);
    return !messages_.empty();
}

bool post_thread_message(uint64_t thread_id, const ThreadMessage& m) {
    if (thread_id == 0) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.mutex);
    auto it = r.queues.find(thread_id);
    if (it == r.queues.end()) return false;
    it->second->push(m);
    return true;
}

}  // namespace dz
