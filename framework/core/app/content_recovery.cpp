#include "framework/core/app/content_recovery.hpp"

namespace dravlen::fw {

RecoveryStep ContentRecovery::on_content_ended(ContentEndKind kind, Clock::time_point now) {
    using Load = RecoveryStep::Load;
    switch (kind) {
        case ContentEndKind::GpuEnded:
            // The engine starts a new one by itself and the page keeps its content.
            return {};
        case ContentEndKind::FrameEnded:
            // Only a frame inside the page lost its process; reloading the whole page would throw away
            // what the user was doing for the sake of an embedded frame.
            return {};
        case ContentEndKind::Unresponsive: {
            if (!hung_last_ || now - *hung_last_ > kHungGap || now < *hung_last_) hung_since_ = now;
            hung_last_ = now;
            if (now - *hung_since_ < kHungGrace) return {};
            hung_since_.reset();
            hung_last_.reset();
            return spend({Load::Unstick, false}, now);
        }
        case ContentEndKind::Crashed:
            hung_since_.reset();
            hung_last_.reset();
            hang_.reset();
            return spend({Load::Reload, false}, now);
        case ContentEndKind::EngineEnded:
            hung_since_.reset();
            hung_last_.reset();
            hang_.reset();
            // The new engine knows nothing of the old page, and the workbench's region may be out of
            // reach now: the first page checks it again before it hands over.
            return spend({Load::FirstPage, true}, now);
    }
    return {};
}

std::uint64_t ContentRecovery::on_stopped_answering() {
    if (!hang_) hang_ = ++hangs_;
    return *hang_;
}

RecoveryStep ContentRecovery::on_hung_check(std::uint64_t hang, Clock::time_point now) {
    // Answering again in between, or a crash that ended the process, ended that hang.
    if (hang_ != hang) return {};
    hang_.reset();
    return spend({RecoveryStep::Load::Unstick, false}, now);
}

void ContentRecovery::forget_old(std::deque<Clock::time_point>& times, Clock::time_point now) {
    while (!times.empty() && (now - times.front() >= kBudgetWindow || now < times.back())) times.pop_front();
}

RecoveryStep ContentRecovery::spend(RecoveryStep step, Clock::time_point now) {
    forget_old(recoveries_, now);
    if (static_cast<int>(recoveries_.size()) < kBudget) {
        recoveries_.push_back(now);
        return step;
    }
    forget_old(stopped_, now);
    if (static_cast<int>(stopped_.size()) >= kBudget) return {};
    stopped_.push_back(now);
    // A dead engine still needs a new one to show anything, the stopped page included.
    return {RecoveryStep::Load::Stopped, step.new_engine};
}

}  // namespace dravlen::fw
