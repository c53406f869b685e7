#pragma once
// Events on their way to pages. A page cannot be pushed to: each listening frame keeps one call
// ("event:poll") waiting here and is answered with what was emitted since the last event it saw.
// All frames read one stream; the only thing a frame keeps is where it stands in it (the `seq` of
// the last batch it collected), so a frame that missed its turn, or one that is busy handling a
// batch while more is emitted, collects the rest on its next wait.
//
// A batch is {"seq": <where the stream stands>, "events": [{"event", "payload"}...]}, oldest first.
// The first wait of a frame (no "after") is answered at once with an empty batch: it only learns
// where the stream stands, so that nothing emitted while its listen is on the way is lost.
//
// Which frames may wait at all is the capability check's decision, made before a poll gets here.
// Runs on the event-loop thread only, like every bridge dispatch.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw {

class PageEventQueue {
public:
    // Events kept for frames between two waits. A frame is between waits only while its last
    // batch travels to it and back, and pages are sent a handful of events an hour, so this is
    // never reached by a frame that keeps up. A frame that falls further behind gets the newest
    // kKeptEvents and loses the oldest, rather than the shell holding events without bound for a
    // frame that may be gone; it can tell, since the batch's seq then runs ahead of `after` by
    // more than the events it holds.
    static constexpr std::size_t kKeptEvents = 64;
    // Waits open per window. A frame that goes away (a navigation, a removed iframe) cannot take
    // its wait back: the engine tells the shell nothing, and the wait stays until an emission
    // answers it. So a window that reloads often between two events piles up waits of frames
    // that no longer exist. Past this bound the oldest wait of that window is answered (an empty
    // batch): a frame that is gone never hears it, and a frame that is still there waits again
    // and loses nothing. A wait is never refused, since a refused frame would stop listening.
    static constexpr std::size_t kMaxWaitingPolls = 64;

    PageEventQueue() = default;
    PageEventQueue(const PageEventQueue&) = delete;
    PageEventQueue& operator=(const PageEventQueue&) = delete;
    ~PageEventQueue() { drop_waits(); }

    // An id for one listen of a page. The page keys its handlers by it; the shell keeps nothing
    // per listener, since what a frame hears is decided by the frame.
    std::uint64_t next_listener_id() { return next_listener_id_++; }

    // Appends one event to the stream and answers every open wait of every window.
    void emit(std::string name, Json payload);

    // One "event:poll" of a frame in `window`; `args` are its arguments ("after": the seq of the
    // last batch the frame collected, or absent). Answers at once when there is something to
    // collect, otherwise waits for the next emission.
    void poll(std::string window, const Json& args, Responder responder);

    // Answers every open wait "the call was dropped": the program is going away.
    void drop_waits();

    // Where the stream stands: how many events were ever emitted.
    std::uint64_t seq() const { return seq_; }
    std::size_t waiting(std::string_view window) const;

private:
    struct Record {
        std::uint64_t seq;
        std::string name;
        Json payload;
    };
    struct Wait {
        std::string window;
        std::uint64_t after;
        Responder responder;
    };

    Json batch_after(std::uint64_t after) const;

    std::deque<Record> kept_;
    std::deque<Wait> waits_;
    std::uint64_t seq_ = 0;
    std::uint64_t next_listener_id_ = 1;
};

}  // namespace dravlen::fw
