#pragma once
// Reaching the selected region's workbench: a TCP probe of its host (or of the proxy the system
// names for it), then navigation of `main`.

#include <cstdint>
#include <functional>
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

// The start probes the workbench itself while the engine and the local page are still starting,
// so that a workbench already known to answer costs the window no round through the local page
// (its layout, first frame and three calls came to about 110 ms of every start). The page keeps
// every decision that needs it: the picker, the offline view, a probe that answered late.
enum class EarlyProbe { Pending, Reached, Failed };

enum class StartStep {
    Wait,           // ask again when the probe answers
    OpenWorkbench,  // send `main` to the workbench now
    LeaveToPage,    // the local page runs its own sequence; the start does nothing more
};

struct StartFacts {
    bool region_known = false;    // selected_region yields a region
    bool opens_picker = false;    // the launch asked for the region picker
    bool page_took_over = false;  // the page began its own probe, or `main` was sent elsewhere
    EarlyProbe probe = EarlyProbe::Pending;
};

StartStep next_start_step(const StartFacts& facts);

using WorkbenchProbe = std::function<fw::Result<void>(const std::string& url, const std::string& host, uint16_t port)>;

// Called by the start before the main window exists: probes the selected region's workbench on the
// blocking pool and, on the main thread, acts on the answer as next_start_step says. `start_page`
// is the local page `main` opens on.
void start_early_probe(fw::App& app, const std::string& start_page, bool opens_picker, WorkbenchProbe probe);

// The answer of that probe as the start has acted on it; Pending until then (and when the start
// had nothing to probe).
EarlyProbe early_probe_answer(fw::App& app);

// Every top-level navigation of `main`, as the window's navigation handler sees it.
void note_main_navigation(fw::App& app, const fw::url::Url& target);

// Anything that sends `main` away from its first page (the region picker from the tray) tells the
// start, which then leaves the window alone.
void main_sent_elsewhere(fw::App& app);

}  // namespace dravlen::shell
