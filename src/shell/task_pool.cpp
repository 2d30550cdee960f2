/*
 * Workers loop taking tasks from one shared queue, sleeping on the condition variable until work
 * or the stop flag appears; submit wakes one worker, and the destructor sets the flag, wakes all
 * of them and joins them.
 */
#include "shell/task_pool.h"

#include <cstdio>
#include <exception>

namespace dz {

TaskPool::TaskPool(unsigned threads) {
    // Zero is raised to one, so submitted tasks always have a worker to run them.
    if (threads == 0) threads = 1;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskPool::submit(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lk(mutex_);
            cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
            // Reached only when stopping with nothing queued, so every task queued before
            // destruction still runs.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task failed: %s\n", e.what());
        }
    }
}

}  // namespace dz
