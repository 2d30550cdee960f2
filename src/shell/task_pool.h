/*
 * Tasks are taken first in, first out and run outside the lock, and destruction blocks until every
 * queued task has finished.
 */
#pragma once
// A fixed pool of worker threads for asynchronous commands.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dz {

class TaskPool {
public:
    explicit TaskPool(unsigned threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    // Guarded by mutex_; once it is set, each worker exits as soon as the queue is empty.
    bool stopping_ = false;
};

}  // namespace dz
