/*
 * Records each shown title and body in order under a mutex, so any thread can show and a test can
 * read a copy.
 */
#pragma once
// Notifications kept in a list instead of shown.

#include "platform/notifier.h"

#include <mutex>
#include <utility>
#include <vector>

namespace dz::test {

class FakeNotifier : public Notifier {
public:
    void show(const std::string& title, const std::string& body) override {
        std::lock_guard<std::mutex> lk(mutex_);
        shown_.emplace_back(title, body);
    }
    // The copy is taken under the lock, so callers can inspect it while other threads keep
    // showing.
    std::vector<std::pair<std::string, std::string>> shown() {
        std::lock_guard<std::mutex> lk(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> shown_;
};

}  // namespace dz::test
