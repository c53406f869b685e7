#pragma once
// Reaching the selected region's workbench: a TCP probe of its host (or of the proxy the system
// names for it), then navigation of `main`.

#include <string>
#include <vector>

#include "framework/core/bridge/router.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::shell {

void probe_workbench(fw::CommandContext& ctx, fw::Responder responder);
fw::Result<fw::Json> open_workbench(fw::CommandContext& ctx);

// What the local page served for `request` is about to reach: the selected region's workbench,
// unless the page opens on the region picker ("?pick=1" with a choice to make). The engine may open
// that connection while the page and its script still load, instead of after the page's first
// calls; the page's own flow is unchanged.
std::vector<std::string> local_page_preconnect(fw::App& app, const fw::url::Url& request);

}  // namespace dravlen::shell
