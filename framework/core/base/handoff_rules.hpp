#pragma once
// How a later launch reaches the running copy, the same on every system: how long the later copy
// tries and waits, how long the running copy gives one hand-over, and how many it serves at once.
// The wire format and its size bound are in handoff_message.hpp.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include "framework/core/base/handoff_message.hpp"

namespace dravlen::fw {

// The later copy tries this often, this far apart (about a second in all): the running copy may
// be starting itself, holding its claim a moment before it listens.
inline constexpr int kHandoffConnectAttempts = 40;
inline constexpr std::chrono::milliseconds kHandoffConnectPause{25};
// Then it waits this long for the acknowledgement: a busy running copy answers late, but answers.
inline constexpr std::chrono::milliseconds kHandoffAckWait{10'000};
// A hand-over must be complete this long after the running copy accepted it, however the peer
// paces its bytes; a stalled or dripping one is dropped, not waited on.
inline constexpr std::chrono::milliseconds kHandoffPeerDeadline{5'000};
// A later copy that gave up first would end believing its launch lost while it still arrives.
static_assert(kHandoffAckWait > kHandoffPeerDeadline);

// Several launches at once are what a user makes who clicks a link twice, or a few, while the
// program is busy. Served one after another, each waits for those before it, and one stalled
// peer (a stopped process, or a hostile one) holds every launch behind it until its deadline,
// longer than a later copy keeps trying to connect. So they are served side by side, up to this
// many; the bound keeps a crowd of peers from costing the running copy more than a few buffers.
inline constexpr std::size_t kMaxHandoffsAtOnce = 8;

// The hand-overs a running copy serves, oldest first. A newcomer beyond the bound pushes out the
// oldest: a real hand-over takes milliseconds, so the oldest is the one most likely to be idle,
// and a crowd of silent peers cannot lock a real launch out.
template <typename Peer>
class HandoffSlots {
public:
    // Takes the newcomer in; returns the peer it displaced, which the caller drops.
    [[nodiscard]] std::optional<Peer> admit(Peer peer) {
        std::optional<Peer> displaced;
        if (live_.size() >= kMaxHandoffsAtOnce) {
            displaced = std::move(live_.front());
            live_.pop_front();
        }
        live_.push_back(std::move(peer));
        return displaced;
    }

    // A hand-over that ended, however; false when it was not being served (already displaced).
    bool finish(const Peer& peer) {
        auto it = std::find(live_.begin(), live_.end(), peer);
        if (it == live_.end()) return false;
        live_.erase(it);
        return true;
    }

    // Everyone still served, oldest first, for a running copy that stops listening.
    std::deque<Peer> take_all() { return std::exchange(live_, {}); }

    const std::deque<Peer>& live() const { return live_; }

private:
    std::deque<Peer> live_;
};

}  // namespace dravlen::fw
