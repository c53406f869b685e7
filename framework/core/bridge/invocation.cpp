#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw {

Responder::Responder(ReplyFn reply, PostFn post) : state_(std::make_shared<State>(std::move(reply), std::move(post))) {}

void Responder::finish(Result<Json> result) const {
    ReplyFn reply;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->done) return;
        state_->done = true;
        reply = std::move(state_->reply);
        state_->reply = nullptr;
    }
    state_->hand_over(std::move(reply), std::move(result));
}

bool Responder::answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

Responder::State::~State() {
    // Nobody answered and nobody can any more: the page must still hear that the call ended.
    if (!done && reply) hand_over(std::move(reply), Result<Json>(Error{"the call was dropped"}));
}

void Responder::State::hand_over(ReplyFn fn, Result<Json> result) {
    if (!fn) return;
    if (std::this_thread::get_id() == home || !post) {
        fn(std::move(result));
        return;
    }
    // The closure owns the only reference to the reply from here on, so the reply is released
    // where it runs, not on this thread.
    post([fn = std::move(fn), result = std::move(result)]() mutable {
        ReplyFn local = std::move(fn);
        local(std::move(result));
    });
}

}  // namespace dravlen::fw
