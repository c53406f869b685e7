#include "src/links/update_task.hpp"

#include "framework/core/app/app.hpp"
#include "framework/core/facilities/updater_facility.hpp"
#include "framework/core/updater/updater.hpp"

namespace dravlen::shell {

void start_update_task(fw::App& app) {
    auto* facility = app.facility<fw::UpdaterFacility>();
    if (facility == nullptr) return;
    app.spawn_blocking([&app, config = facility->config()] {
        fw::updater::run_update_task(config, [&app](int code) { app.exit(code); });
    });
}

}  // namespace dravlen::shell
