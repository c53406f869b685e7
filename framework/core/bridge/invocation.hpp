#pragma once
// One command call from a page, as the backend hands it to the core. The window label and the
// frame URL come from the engine (never from anything the page passes), so the capability check
// can trust them.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

// Ordered, so that answers keep the member order the shell gives them (ShellConfig is fixed-order).
using Json = nlohmann::ordered_json;

struct Invocation {
    std::string command;
    Json args = Json::object();
    std::string window_label;
    std::string frame_url;
};

using ReplyFn = std::function<void(Result<Json>)>;

// Answers one call exactly once. Copies share the call; only the first answer is delivered, so a
// body that fails after answering cannot answer twice.
class Responder {
public:
    explicit Responder(ReplyFn reply) : state_(std::make_shared<State>(State{std::move(reply), false})) {}

    void resolve(Json value) const { finish(Result<Json>(std::move(value))); }
    void reject(std::string message) const { finish(Result<Json>(Error{std::move(message)})); }
    void finish(Result<Json> result) const {
        if (state_->done) return;
        state_->done = true;
        if (state_->reply) state_->reply(std::move(result));
    }
    bool answered() const { return state_->done; }

private:
    struct State {
        ReplyFn reply;
        bool done;
    };
    std::shared_ptr<State> state_;
};

}  // namespace dravlen::fw
