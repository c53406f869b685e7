#pragma once
// A small pool for blocking work (the probe's connects, the update download). Threads start on the
// first job, not at launch, and sleep on a condition variable: an idle shell wakes for nothing.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dravlen::fw {

class WorkerPool {
public:
    explicit WorkerPool(size_t max_threads = 4);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void spawn(std::function<void()> job);

private:
    void worker();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    size_t max_threads_;
    bool stopping_ = false;
};

}  // namespace dravlen::fw
