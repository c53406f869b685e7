#pragma once
// One command call from a page, as the backend hands it to the core. The window label, the frame
// URL and whether the frame is its window's top frame come from the engine (never from anything
// the page passes), so the capability check can trust them.

#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "framework/core/base/reply.hpp"
#include "framework/core/base/result.hpp"
#include "framework/core/base/task.hpp"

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

// What a command's answer is handed to: once, on the event-loop thread.
using CallReply = Reply<Result<Json>>;
// Queues work onto the thread that created the responder (the event loop). Thread-safe.
using PostFn = std::function<void(Task)>;

// A command's hold on one call. Copies share the call, so a body may hand one to a worker and keep
// one for its own failure path; only the first answer is delivered, so a body that fails after
// answering cannot answer twice.
//
// The reply usually holds engine objects that may only be touched on the event-loop thread. So it
// is answered, and released, on the thread that created the responder: an answer given on a worker
// travels there by `post`, and a call nobody answered (a job that threw, a body that dropped its
// responder) is answered "the call was dropped" there when its last copy goes.
class Responder {
public:
    explicit Responder(CallReply reply, PostFn post = {});
    template <class Deliver>
        requires(!std::same_as<std::remove_cvref_t<Deliver>, CallReply> && std::invocable<Deliver&, Result<Json>>)
    explicit Responder(Deliver deliver, PostFn post = {}) : Responder(CallReply(std::move(deliver)), std::move(post)) {}

    void resolve(Json value) const { finish(Result<Json>(std::move(value))); }
    void reject(std::string message) const { finish(Result<Json>(Error{std::move(message)})); }
    void finish(Result<Json> result) const;
    bool answered() const;

private:
    struct State {
        State(CallReply r, PostFn p) : reply(std::move(r)), post(std::move(p)), home(std::this_thread::get_id()) {}
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        // Answers `owned` on the home thread, or lets it go there unanswered (it then says the
        // call was dropped) when `result` is empty.
        void hand_over(CallReply owned, std::optional<Result<Json>> result);

        mutable std::mutex mutex;
        CallReply reply;  // answered once it has been taken to be answered
        PostFn post;
        std::thread::id home;
    };
    std::shared_ptr<State> state_;
};

}  // namespace dravlen::fw
