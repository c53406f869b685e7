#include "framework/core/facilities/autostart.hpp"

#include "framework/core/app/app.hpp"

namespace dravlen::fw {

Result<bool> AutostartFacility::is_enabled(App& app) { return app.platform().autostart_enabled(app.package().identifier); }

Result<void> AutostartFacility::enable(App& app) {
    return app.platform().enable_autostart(app.package().identifier, args_);
}

Result<void> AutostartFacility::disable(App& app) { return app.platform().disable_autostart(app.package().identifier); }

}  // namespace dravlen::fw
