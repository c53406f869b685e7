#include "src/commands/reconnect.hpp"

#include <algorithm>
#include <memory>

#include "framework/core/app/app.hpp"

namespace dravlen::shell {

namespace {

std::shared_ptr<ReconnectSchedule> schedule(fw::App& app) {
    auto found = app.state().get<ReconnectSchedule>();
    if (found) return found;
    auto made = std::make_shared<ReconnectSchedule>();
    app.state().manage(made);
    return app.state().get<ReconnectSchedule>();
}

}  // namespace

std::optional<std::string> lost_workbench_page(fw::App& app, const std::vector<std::string>& region_origins,
                                               const fw::url::Url& failed) {
    const std::string origin = failed.origin();
    if (origin == "null" || std::find(region_origins.begin(), region_origins.end(), origin) == region_origins.end()) {
        return std::nullopt;
    }
    // A new loss: the first try comes soon again, however long the last one took to mend.
    schedule(app)->backoff.restart();
    return app.asset_url("/index.html?lost=1");
}

void wait_to_reconnect(fw::CommandContext& ctx, fw::Responder responder) {
    auto delay = schedule(ctx.app)->backoff.next();
    ctx.app.platform().post_after(delay, [responder] { responder.resolve(fw::Json(nullptr)); });
}

}  // namespace dravlen::shell
