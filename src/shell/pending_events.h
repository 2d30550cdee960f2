#pragma once
// Events held for a page that has not loaded yet. A page that never
// loads (a load that hangs, a web process that keeps dying) must not make
// the queue grow for ever: past the cap the oldest event goes, and the first
// drop is logged once.

#include <cstddef>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

namespace dz {

class PendingEvents {
public:
    static constexpr size_t kCap = 1024;

    explicit PendingEvents(std::string owner = {}) : owner_(std::move(owner)) {}

    void push(std::string event, std::string payload) {
        if (queue_.size() >= kCap) {
            queue_.pop_front();
            ++dropped_;
            if (dropped_ == 1)
                std::fprintf(stderr, "events for window %s: page not loaded, dropping the oldest of %zu queued\n",
                             owner_.c_str(), kCap);
        }
        queue_.emplace_back(std::move(event), std::move(payload));
    }

    // Everything queued, oldest first; the queue is empty afterwards.
    std::deque<std::pair<std::string, std::string>> take() {
        std::deque<std::pair<std::string, std::string>> out;
        out.swap(queue_);
        return out;
    }

    size_t size() const { return queue_.size(); }
    size_t dropped() const { return dropped_; }

private:
    std::string owner_;
    std::deque<std::pair<std::string, std::string>> queue_;
    size_t dropped_ = 0;
};

}  // namespace dz
