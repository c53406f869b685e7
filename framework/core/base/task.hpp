#pragma once
// A callable that owns what it captures and cannot be copied: work handed to another thread, or
// an answer that may be given once, can carry a move-only owner (a unique_ptr, a Reply) instead of
// a shared_ptr kept only to satisfy std::function's copy requirement.

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace dravlen::fw {

template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, UniqueFunction> && std::invocable<F&, Args...>)
    UniqueFunction(F fn)  // NOLINT(google-explicit-constructor): a lambda stands where a function is asked for
        : impl_(std::make_unique<Impl<F>>(std::move(fn))) {}
    // A moved-from function is empty, so whoever moved it away holds the only copy of the work.
    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;
    UniqueFunction(const UniqueFunction&) = delete;
    UniqueFunction& operator=(const UniqueFunction&) = delete;
    ~UniqueFunction() = default;

    explicit operator bool() const { return impl_ != nullptr; }
    R operator()(Args... args) { return impl_->call(std::forward<Args>(args)...); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual R call(Args... args) = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F f) : fn(std::move(f)) {}
        R call(Args... args) override { return fn(std::forward<Args>(args)...); }
        F fn;
    };
    std::unique_ptr<Base> impl_;
};

// Work queued onto the event loop. A task that never runs (the loop ended first) is destroyed
// without running; its captures are then destroyed on whichever thread lets the task go, so a
// task must capture nothing whose destructor is bound to one thread unless the platform that
// queues it says where it destroys unrun tasks (every backend does: on the loop thread, or at the
// platform's own destruction).
using Task = UniqueFunction<void()>;

}  // namespace dravlen::fw
