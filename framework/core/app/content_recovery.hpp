#pragma once
// What a window does when the engine's process behind its page goes away. The engines report it
// in their own words (a reason, a kind of process); the answer is decided here once for every
// backend, so a page comes back the same way on every desktop.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw {

struct RecoveryStep {
    enum class Load {
        Nothing,    // the page lives, or is waited for
        Reload,     // the page the window showed, again
        Unstick,    // the page the window showed, again, in a new process: the old one is stuck
        FirstPage,  // the window's first page: it decides again where the window goes
        Stopped,    // the page that says the content stopped, with a way to try again
    };
    Load load = Load::Nothing;
    // The engine itself ended: a new one must be made in the same window before anything loads.
    bool new_engine = false;

    friend bool operator==(const RecoveryStep&, const RecoveryStep&) = default;
};

class ContentRecovery {
public:
    using Clock = std::chrono::steady_clock;
    // A page that dies again and again is not brought back for ever: after this many automatic
    // recoveries within kBudgetWindow the user is told and decides.
    static constexpr int kBudget = 3;
    static constexpr std::chrono::minutes kBudgetWindow{5};
    // A hung page gets this long to answer again before it is reloaded in a new process. An engine
    // that repeats its report while the page stays hung needs no timer of ours to notice that it
    // did not; one that says it once has the window look again this long after, once per hang.
    static constexpr std::chrono::seconds kHungGrace{10};
    // Reports further apart than this belong to different hangs.
    static constexpr std::chrono::seconds kHungGap{30};

    RecoveryStep on_content_ended(ContentEndKind kind, Clock::time_point now);

    // For an engine that says once that the page stopped answering, and once that it answers
    // again. The number names this hang; the window asks `on_hung_check` with it kHungGrace later,
    // which unsticks the page if that hang still lasts. Told again during the same hang, it keeps
    // the first number: the grace does not start over.
    std::uint64_t on_stopped_answering();
    void on_answering_again() { hang_.reset(); }
    RecoveryStep on_hung_check(std::uint64_t hang, Clock::time_point now);

private:
    RecoveryStep spend(RecoveryStep step, Clock::time_point now);
    // Drops what lies outside the budget's window, and everything after a clock that went back.
    static void forget_old(std::deque<Clock::time_point>& times, Clock::time_point now);

    std::deque<Clock::time_point> recoveries_;
    // When the stopped page was put up: the same budget holds for it, so a page that dies even
    // there is not put up for ever either; the window then stays as the engine left it.
    std::deque<Clock::time_point> stopped_;
    std::optional<Clock::time_point> hung_since_;
    std::optional<Clock::time_point> hung_last_;
    std::optional<std::uint64_t> hang_;  // the hang under way, as on_stopped_answering numbered it
    std::uint64_t hangs_ = 0;
};

}  // namespace dravlen::fw
