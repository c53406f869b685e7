/*
 * Numbers emitted events, keeps the newest in a bounded deque and answers waiting polls from it. A
 * poll whose count differs from `seq_` is answered at once; one that is level with it is parked
 * until `emit` advances the stream and empties the wait list. Both paths build their answer in
 * `batch_after`.
 */
#include "framework/core/events/page_event_queue.hpp"

#include <utility>

namespace dravlen::fw {

void PageEventQueue::emit(std::string name, Json payload) {
    kept_.push_back(Record{++seq_, std::move(name), std::move(payload)});
    while (kept_.size() > kKeptEvents) kept_.pop_front();
    // Taken out first: an answer may come straight back as the frame's next wait.
    std::deque<Wait> answering;
    answering.swap(waits_);
    for (auto& wait : answering) wait.responder.resolve(batch_after(wait.after));
}

void PageEventQueue::poll(std::string window, const Json& args, Responder responder) {
    auto after = args.find("after");
    // A frame that claims to be ahead of the stream is told where it stands, like a first wait.
    if (after == args.end() || after->is_null()) {
        responder.resolve(batch_after(seq_));
        return;
    }
    if (!after->is_number_unsigned()) {
        responder.reject("invalid argument after for command event:poll: expected a count");
        return;
    }
    std::uint64_t seen = after->get<std::uint64_t>();
    if (seen != seq_) {
        // With `seq_` at 5, a claim of 9 is lowered to 5 and gets an empty batch with seq 5.
        responder.resolve(batch_after(seen > seq_ ? seq_ : seen));
        return;
    }
    if (waiting(window) >= kMaxWaitingPolls) {
        for (auto it = waits_.begin(); it != waits_.end(); ++it) {
            if (it->window != window) continue;
            // The responder is moved out first because erasing destroys the wait; the loop must
            // then stop, as `it` is no longer valid.
            Responder oldest = std::move(it->responder);
            waits_.erase(it);
            oldest.resolve(batch_after(seq_));
            break;
        }
    }
    waits_.push_back(Wait{std::move(window), seen, std::move(responder)});
}

void PageEventQueue::drop_waits() {
    std::deque<Wait> dropped;
    dropped.swap(waits_);
    for (auto& wait : dropped) wait.responder.reject("the call was dropped");
}

std::size_t PageEventQueue::waiting(std::string_view window) const {
    std::size_t n = 0;
    for (const auto& wait : waits_) n += wait.window == window ? 1 : 0;
    return n;
}

Json PageEventQueue::batch_after(std::uint64_t after) const {
    Json events = Json::array();
    for (const auto& record : kept_) {
        // Payloads are copied, since other frames may still collect the same record.
        if (record.seq > after) events.push_back(Json{{"event", record.name}, {"payload", record.payload}});
    }
    return Json{{"seq", seq_}, {"events", std::move(events)}};
}

}  // namespace dravlen::fw
