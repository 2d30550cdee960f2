#pragma once
// A value behind a mutex that remembers when a holder failed inside it.
//
// C++ mutexes do not poison. Process-wide state wants the opposite: when a
// task throws while it holds the lock, the value may be half-changed, so
// every later user is told so instead of reading it.

#include <mutex>
#include <stdexcept>
#include <utility>

namespace dz {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

struct PoisonedLock : std::runtime_error {
    PoisonedLock() : std::runtime_error(kPoisonedLock) {}
};

template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    // Runs fn(T&) under the lock. Throws PoisonedLock when a previous holder
    // failed; marks the lock poisoned when fn throws.
    template <typename Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard<std::mutex> lk(mutex_);
        if (poisoned_) throw PoisonedLock();
        try {
            return fn(value_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    // Like `with`, but a poisoned lock hands the (possibly half-changed)
    // value over anyway: for readers that have a fallback of their own.
    template <typename Fn>
    decltype(auto) with_even_poisoned(Fn&& fn) {
        std::lock_guard<std::mutex> lk(mutex_);
        return fn(value_);
    }

    // Runs fn(T&) only when the lock is free and not poisoned; false
    // otherwise. For threads that must never wait (the keyboard hook).
    template <typename Fn>
    bool try_with(Fn&& fn) {
        std::unique_lock<std::mutex> lk(mutex_, std::try_to_lock);
        if (!lk.owns_lock() || poisoned_) return false;
        try {
            fn(value_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
        return true;
    }

    bool poisoned() const {
        std::lock_guard<std::mutex> lk(mutex_);
        return poisoned_;
    }

    // Test hook: marks the lock as if a holder had failed.
    void poison_for_test() {
        std::lock_guard<std::mutex> lk(mutex_);
        poisoned_ = true;
    }

private:
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace dz
