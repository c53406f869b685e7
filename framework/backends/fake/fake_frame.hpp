#pragma once
// One frame of a fake window's page, listening to events the way the bridge's relay does in a real
// frame (bridge/page/bridge_relay.js): before its first listen it asks where the event stream
// stands, then listens, and while it listens to anything it keeps one "event:poll" open, handing
// each collected event to the page only when it listens to that name. Every call goes through the
// window's sink as the backend's transport would send it, so the frame hears exactly what the
// core's capability check, dispatch and event queue give it.
//
// Like the engine, it takes each answer in a task of its own (posted to the platform's loop), never
// inside the call that answers, so events emitted meanwhile find the frame between two waits.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/base/result.hpp"
#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw::fake {

class FakePlatform;
class FakeWindow;

class FakeFrame {
public:
    // A frame at `url` in `window`; `main_frame` as the engine would report it.
    FakeFrame(FakePlatform& platform, FakeWindow& window, std::string url, bool main_frame = true);
    // The document goes away: answers still on their way reach nothing, as in a real engine.
    ~FakeFrame();
    FakeFrame(const FakeFrame&) = delete;
    FakeFrame& operator=(const FakeFrame&) = delete;

    // window.dravlen.listen(event): the listen's own answer lands in `listen_answers`, in order.
    void listen(const std::string& event);

    struct Heard {
        std::string event;
        Json payload;
    };
    // What the page's handlers received, in order.
    std::vector<Heard> heard;
    // Each listen's answer: a listener id, or the refusal's text.
    std::vector<Result<Json>> listen_answers;
    // A wait for events is open (the relay's `waiting`).
    bool waiting() const { return waiting_; }

private:
    using Answer = std::function<void(Result<Json>)>;

    void send(const std::string& command, const Json& args, Answer on_answer);
    void start_of_stream(std::function<void()> then);
    void wait_for_events();

    FakePlatform& platform_;
    FakeWindow& window_;
    std::string url_;
    bool main_frame_;
    std::map<std::string, int> listening_;  // event name -> granted listens
    std::optional<std::uint64_t> seen_;     // where the stream stood at the last batch
    bool waiting_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace dravlen::fw::fake
