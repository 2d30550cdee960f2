#pragma once
// The time source of the watcher threads: a monotonic now, a wall-clock now
// and a sleep, so tests drive the loops with a fake clock.

#include <chrono>
#include <functional>
#include <thread>

namespace dz {

using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

struct WatcherClock {
    std::function<MonoTime()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<WallTime()> wall = [] { return std::chrono::system_clock::now(); };
    std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };
};

// Whether a timer started at `since` is at least `d` old at `now`.
inline bool at_least(MonoTime since, MonoTime now, std::chrono::nanoseconds d) { return now - since >= d; }

}  // namespace dz
