#pragma once
// The workbench lost in the middle of a session (the network went, the region's server restarts):
// the window shows the local page's offline view in place of the engine's error text, and the page
// tries again on its own, as often as the schedule here allows, until the workbench is back.

#include <optional>
#include <string>
#include <vector>

#include "framework/core/bridge/router.hpp"
#include "framework/core/runtime/backoff.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw {
class App;
}

namespace dravlen::shell {

// One per program; used on the event-loop thread only.
struct ReconnectSchedule {
    fw::Backoff backoff{
        {std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(60)}};
};

// The page to show when the engine could not load `failed` as the main window's page: the local
// page's offline view for a region's workbench, nothing (the engine's own page) for anything else.
std::optional<std::string> lost_workbench_page(fw::App& app, const std::vector<std::string>& region_origins,
                                               const fw::url::Url& failed);

// The local page's wait before its next try: answers once the schedule's next delay has passed.
void wait_to_reconnect(fw::CommandContext& ctx, fw::Responder responder);

}  // namespace dravlen::shell
