/*
 * Wraps a non-blocking eventfd whose counter notify() raises and drain() resets to zero. wait()
 * polls it and returns as soon as any post is pending.
 */
#include "util/wake_signal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace dz {

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) close(fd_);
}

void WakeSignal::notify() {
    if (fd_ < 0) return;
    uint64_t one = 1;
    // EAGAIN means the counter is full: it is readable already.
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void WakeSignal::drain() {
    if (fd_ < 0) return;
    uint64_t n = 0;
    while (read(fd_, &n, sizeof n) < 0 && errno == EINTR) {
    }
}

bool WakeSignal::wait(std::chrono::milliseconds max) {
    if (fd_ < 0) {
        std::this_thread::sleep_for(max);
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    // poll takes an int timeout and waits forever on a negative one, so the wait is clamped to 0
    // through INT_MAX milliseconds.
    int timeout = max.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(max.count() < 0 ? 0 : max.count());
    int r = 0;
    do {
        r = poll(&p, 1, timeout);
    } while (r < 0 && errno == EINTR);
    if (r > 0 && (p.revents & POLLIN)) {
        drain();
        return true;
    }
    return false;
}

}  // namespace dz
