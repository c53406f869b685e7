#pragma once
// Growing waits between tries of something that failed: each try waits the next delay of the list,
// and once the list is used up, its last delay again and again. Bounded by construction: the
// program never tries faster than the list says.

#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

namespace dravlen::fw {

class Backoff {
public:
    // An empty list waits the longest of nothing: tries run at once, so give it one.
    explicit Backoff(std::vector<std::chrono::milliseconds> delays) : delays_(std::move(delays)) {}

    // The wait before the next try; every call is one try.
    std::chrono::milliseconds next() {
        if (delays_.empty()) return std::chrono::milliseconds(0);
        auto delay = delays_[tries_ < delays_.size() ? tries_ : delays_.size() - 1];
        ++tries_;
        return delay;
    }
    // What failed worked again: the next failure starts from the first delay.
    void restart() { tries_ = 0; }

private:
    std::vector<std::chrono::milliseconds> delays_;
    size_t tries_ = 0;
};

}  // namespace dravlen::fw
