#pragma once
// The way back to one caller. Move-only, so one call has one owner; it answers at most once, and an
// owner that lets it go unanswered tells the caller "the call was dropped" instead of leaving it
// waiting forever. The answer (or the drop) runs on the thread that gives it or lets the reply go;
// whoever needs it on one thread moves the reply there first.

#include <concepts>
#include <utility>

#include "framework/core/base/result.hpp"
#include "framework/core/base/task.hpp"

namespace dravlen::fw {

inline constexpr const char* kCallDropped = "the call was dropped";

template <class T>
class Reply {
public:
    Reply() = default;
    template <class Deliver>
        requires(!std::same_as<std::remove_cvref_t<Deliver>, Reply> && std::invocable<Deliver&, T>)
    explicit Reply(Deliver deliver) : deliver_(std::move(deliver)) {}
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&& other) noexcept {
        if (this != &other) {
            drop();
            deliver_ = std::move(other.deliver_);
        }
        return *this;
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() { drop(); }

    void answer(T value) {
        if (auto deliver = std::move(deliver_)) deliver(std::move(value));
    }
    // Answers "the call was dropped" now, unless it has been answered.
    void drop() {
        if (deliver_) answer(dropped());
    }
    // Also true of an empty or moved-from reply: there is nobody left to answer.
    bool answered() const { return !deliver_; }

private:
    // Made apart from the call: inlined into it, an optimiser that follows the delivery into the
    // answer's JSON moves cannot tell which alternative the answer holds, and warns.
    [[gnu::noinline]] static T dropped() { return T(Error{kCallDropped}); }

    UniqueFunction<void(T)> deliver_;
};

}  // namespace dravlen::fw
