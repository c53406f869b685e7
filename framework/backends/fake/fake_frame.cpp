/*
 * Sends each request through the window's sink as one text message and takes its answer in a task
 * posted to the platform's queue. A listen first fixes the stream position in `seen_`, then a
 * granted one starts a chain of polls, each opened while handling the batch before it. Since
 * answers wait in that queue, a test must drain the platform to move the frame on.
 */
#include "framework/backends/fake/fake_frame.hpp"

#include <utility>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/bridge/bridge_call.hpp"

namespace dravlen::fw::fake {

FakeFrame::FakeFrame(FakePlatform& platform, FakeWindow& window, std::string url, bool main_frame)
    : platform_(platform), window_(window), url_(std::move(url)), main_frame_(main_frame) {}

FakeFrame::~FakeFrame() = default;

void FakeFrame::send(const std::string& command, const Json& args, Answer on_answer) {
    // The dumps are compact and escape line breaks, so the one newline parts the command from its
    // arguments: {"command":"event:poll"} above {"after":7}.
    std::string message = Json{{"command", command}}.dump() + "\n" + args.dump();
    // The platform outlives every window and so every call; the frame may not.
    BridgeReply reply([platform = &platform_, alive = std::weak_ptr<int>(alive_),
                       on_answer = std::move(on_answer)](BridgeAnswer answer) {
        platform->post_to_main([alive, on_answer, answer = std::move(answer)] {
            // Must come first: the callbacks below hold the frame's bare `this`.
            if (alive.expired()) return;
            if (!answer) {
                on_answer(Error{answer.error()});
                return;
            }
            Json value = Json::parse(*answer, nullptr, false);
            if (value.is_discarded()) {
                on_answer(Error{"the answer is not JSON: " + *answer});
                return;
            }
            on_answer(std::move(value));
        });
    });
    window_.sink.on_invoke(BridgeCall{url_, main_frame_, message}, std::move(reply));
}

void FakeFrame::start_of_stream(std::function<void()> then) {
    if (seen_) {
        then();
        return;
    }
    send("event:poll", Json::object(), [this, then = std::move(then)](Result<Json> batch) {
        // Two early listens may both ask for the position; `!seen_` lets only the first answer set
        // it, so a later one cannot jump past events not yet collected.
        if (batch && !seen_ && batch->contains("seq") && (*batch)["seq"].is_number_unsigned()) {
            seen_ = (*batch)["seq"].get<std::uint64_t>();
        }
        // Runs even if the position was refused; the listen is still sent, but no wait opens while
        // `seen_` is empty.
        then();
    });
}

void FakeFrame::listen(const std::string& event) {
    start_of_stream([this, event] {
        send("event:listen", Json{{"event", event}}, [this, event](Result<Json> id) {
            if (id) {
                listening_[event] += 1;
                wait_for_events();
            }
            listen_answers.push_back(std::move(id));
        });
    });
}

void FakeFrame::wait_for_events() {
    bool any = false;
    for (const auto& [name, count] : listening_) any = any || count > 0;
    // At most one poll is open at a time, however many listens are granted.
    if (waiting_ || !seen_ || !any) return;
    waiting_ = true;
    send("event:poll", Json{{"after", *seen_}}, [this](Result<Json> batch) {
        waiting_ = false;
        // Refused or dropped: the relay stops waiting until the next listen.
        if (!batch) return;
        // A batch not of the documented shape throws, and so fails the test that drives it.
        seen_ = batch->at("seq").get<std::uint64_t>();
        for (const auto& e : batch->at("events")) {
            std::string name = e.at("event").get<std::string>();
            if (listening_[name] > 0) heard.push_back(Heard{name, e.at("payload")});
        }
        wait_for_events();
    });
}

}  // namespace dravlen::fw::fake
