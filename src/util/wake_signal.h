#pragma once
// A wake-up another thread can post to a thread that sleeps in poll(): an
// eventfd that stays readable until the sleeper drains it. Posts made while
// nobody sleeps are kept, so a wake-up is never lost between a check and
// the wait that follows it.

#include <chrono>

namespace dz {

class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Safe from any thread, at any rate; never blocks.
    void notify();
    // The descriptor to poll for reading; -1 when none could be made, in
    // which case waits just time out.
    int fd() const { return fd_; }
    // Takes back every post made so far.
    void drain();
    // Sleeps until a post or until `max` has passed; true on a post, which
    // it takes back.
    bool wait(std::chrono::milliseconds max);

private:
    int fd_ = -1;
};

}  // namespace dz
