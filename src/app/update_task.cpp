#include "src/app/update_task.hpp"

#include "framework/core/app/app.hpp"
#include "framework/core/facilities/single_instance.hpp"
#include "framework/core/facilities/updater_facility.hpp"
#include "framework/core/updater/config.hpp"
#include "framework/core/updater/updater.hpp"

namespace dravlen::shell {

void start_update_task(fw::App& app) {
    auto* facility = app.facility<fw::UpdaterFacility>();
    if (facility == nullptr) return;
    if (!fw::updater::updates_itself(facility->config().installer_kind, app.platform().executable_path())) return;
    auto* instance = app.facility<fw::SingleInstanceFacility>();
    fw::updater::InstallHooks hooks;
    if (instance != nullptr) {
        // The installer starts the new version at once; it must become the running copy, not hand
        // its launch to this one, which is about to end.
        hooks.before_start = [instance] { instance->release(); };
        hooks.start_failed = [instance] { (void)instance->reclaim(); };
    }
    app.spawn_blocking([&app, config = facility->config(), hooks = std::move(hooks)] {
        fw::updater::run_update_task(
            config, [&app](int code) { app.exit(code); }, hooks);
    });
}

}  // namespace dravlen::shell
