#include "framework/core/facilities/single_instance.hpp"

#include "framework/core/app/app.hpp"
#include "framework/core/facilities/deep_link.hpp"

namespace dravlen::fw {

Result<void> SingleInstanceFacility::initialize(App& app) {
    app_ = &app;
    auto primary = app.platform().acquire_single_instance(
        app.package().identifier, [&app, this](const std::vector<std::string>& args, const std::string& cwd) {
            if (auto* links = app.facility<DeepLinkFacility>()) links->intake(args);
            if (callback_) callback_(app, args, cwd);
        });
    // A guard that cannot be set up must not keep the user from working: run as the only copy.
    if (primary.ok() && !*primary) app.end_before_start(0);
    if (primary.ok() && *primary && only_for_running_copy_ && only_for_running_copy_(app.platform().process_args())) {
        release();
        app.end_before_start(0);
    }
    return success();
}

void SingleInstanceFacility::on_exit(App& /*app*/) { release(); }

void SingleInstanceFacility::release() {
    if (app_ != nullptr) app_->platform().release_single_instance();
}

bool SingleInstanceFacility::reclaim() { return app_ == nullptr || app_->platform().reclaim_single_instance(); }

}  // namespace dravlen::fw
