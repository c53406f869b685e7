#pragma once
// One command call from a page, as the backend hands it to the core. The window label, the frame
// URL and whether the frame is its window's top frame come from the engine (never from anything
// the page passes), so the capability check can trust them.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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
    // A framed copy of a page is not that page: powers that belong to a window's own page (the
    // local page's) go to its top frame only. Unknown counts as framed.
    bool main_frame = false;
};

using ReplyFn = std::function<void(Result<Json>)>;
// Queues work onto the thread that created the responder (the event loop). Thread-safe.
using PostFn = std::function<void(std::function<void()>)>;

// Answers one call exactly once. Copies share the call; only the first answer is delivered, so a
// body that fails after answering cannot answer twice.
//
// The reply function usually holds engine objects that may only be touched on the event-loop
// thread. So the reply runs, and is released, on the thread that created the responder: an answer
// given on a worker travels there by `post`, and a call nobody answered (a job that threw, a body
// that dropped its responder) is answered "the call was dropped" there when its last copy goes.
class Responder {
public:
    explicit Responder(ReplyFn reply, PostFn post = {});

    void resolve(Json value) const { finish(Result<Json>(std::move(value))); }
    void reject(std::string message) const { finish(Result<Json>(Error{std::move(message)})); }
    void finish(Result<Json> result) const;
    bool answered() const;

private:
    struct State {
        State(ReplyFn r, PostFn p) : reply(std::move(r)), post(std::move(p)), home(std::this_thread::get_id()) {}
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        void hand_over(ReplyFn fn, Result<Json> result);

        mutable std::mutex mutex;
        ReplyFn reply;   // empty once answered: the reply has been handed to its thread
        PostFn post;
        std::thread::id home;
        bool done = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace dravlen::fw
