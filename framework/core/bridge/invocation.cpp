#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw {

Responder::Responder(CallReply reply, PostFn post) : state_(std::make_shared<State>(std::move(reply), std::move(post))) {}

void Responder::finish(Result<Json> result) const {
    CallReply owned;
    {
        std::lock_guard lock(state_->mutex);
        owned = std::move(state_->reply);
    }
    if (owned.answered()) return;
    state_->hand_over(std::move(owned), std::move(result));
}

bool Responder::answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->reply.answered();
}

Responder::State::~State() {
    // Nobody answered and nobody can any more: the page must still hear that the call ended.
    if (!reply.answered()) hand_over(std::move(reply), std::nullopt);
}

void Responder::State::hand_over(CallReply owned, std::optional<Result<Json>> result) {
    if (std::this_thread::get_id() == home || !post) {
        if (result) owned.answer(std::move(*result));
        return;  // an unanswered `owned` says the call was dropped as it goes, here
    }
    // The task owns the reply from here on, so it is answered and released where the task runs.
    post([owned = std::move(owned), result = std::move(result)]() mutable {
        CallReply local = std::move(owned);
        if (result) local.answer(std::move(*result));
    });
}

}  // namespace dravlen::fw
