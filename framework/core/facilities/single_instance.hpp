#pragma once
// One running copy per user. A later launch hands its arguments to the running copy, where they go
// first to the deep-link intake and then to the program's callback; the later process ends with 0.

#include <functional>
#include <string>
#include <vector>

#include "framework/core/app/facility.hpp"

namespace dravlen::fw {

class SingleInstanceFacility final : public Facility {
public:
    using Callback = std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;

    // A command line that only means something to a running copy (a request to quit it): when
    // there is none, the program lets go of the claim at once and ends with 0, showing nothing.
    using OnlyForRunningCopy = std::function<bool(const std::vector<std::string>& args)>;

    explicit SingleInstanceFacility(Callback callback, OnlyForRunningCopy only_for_running_copy = {})
        : callback_(std::move(callback)), only_for_running_copy_(std::move(only_for_running_copy)) {}
    std::string_view name() const override { return "single-instance"; }
    Result<void> initialize(App& app) override;
    // The claim goes with the program, whatever ends it (Quit, the session, a signal): its socket
    // or pipe is not left behind for the next copy to find and clear.
    void on_exit(App& app) override;

    // Any thread. Before an installer that starts the program again is launched, this copy lets
    // go of the instance, so that the new copy becomes the primary instead of handing over to a
    // process that is about to end. `reclaim` takes it back when the installer did not start.
    void release();
    bool reclaim();

private:
    Callback callback_;
    OnlyForRunningCopy only_for_running_copy_;
    App* app_ = nullptr;
};

}  // namespace dravlen::fw
