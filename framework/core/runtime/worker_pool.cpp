#include "framework/core/runtime/worker_pool.hpp"

#include <exception>

namespace dravlen::fw {

WorkerPool::WorkerPool(size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::spawn(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Grow only when every thread is busy, so a burst of probes does not queue behind a
        // five-second connect while the pool still has room.
        if (idle_ == 0 && threads_.size() < max_threads_) {
            threads_.emplace_back([this] { worker(); });
            return;
        }
    }
    wake_.notify_one();
}

void WorkerPool::worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping and drained
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job owns its error reporting; one that throws anyway must not end the process.
        }
        lock.lock();
    }
}

}  // namespace dravlen::fw
