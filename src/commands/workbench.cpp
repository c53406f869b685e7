#include "src/commands/workbench.hpp"

#include "framework/core/app/app.hpp"
#include "framework/core/net/tcp_probe.hpp"
#include "framework/core/url/url.hpp"
#include "src/commands/selection.hpp"
#include "src/common/labels.hpp"
#include "src/common/shell_state.hpp"

namespace dravlen::shell {
namespace {

fw::Result<fw::url::Url> selected_workbench_url(fw::App& app) {
    auto state = app.state().get<ShellState>();
    if (!state) return fw::Error{"state not managed for the command: ShellState"};
    auto region = selected_region(*state);
    if (!region) return fw::Error{"no region selected"};
    return fw::url::parse(region->url);
}

// The page reads its parameters with the URL API, whose first "pick" counts; names are matched as
// written. A look-alike it reads differently costs no more than a needless hint.
bool opens_picker(const fw::url::Url& request) {
    std::string_view query = request.query ? std::string_view(*request.query) : std::string_view();
    while (!query.empty()) {
        size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        if (pair == "pick" || pair.starts_with("pick=")) return pair == "pick=1";
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

std::vector<std::string> local_page_preconnect(fw::App& app, const fw::url::Url& request) {
    const std::string path = request.pathname();
    if (path != "/" && path != "/index.html") return {};
    if (opens_picker(request) && region_list().size() > 1) return {};
    auto state = app.state().get<ShellState>();
    if (!state) return {};
    auto region = selected_region(*state);
    if (!region) return {};
    return {region->url};
}

void probe_workbench(fw::CommandContext& ctx, fw::Responder responder) {
    auto target = selected_workbench_url(ctx.app);
    if (!target) {
        responder.reject(target.error());
        return;
    }
    if (!target->host || target->host->empty()) {
        responder.reject("workbench url has no host");
        return;
    }
    uint16_t port = target->port ? *target->port : fw::url::default_port(target->scheme).value_or(443);
    ctx.app.spawn_blocking([url = target->href(), host = *target->host, port, responder] {
        auto reached = fw::net::probe_for_url(url, host, port);
        if (reached) {
            responder.resolve(fw::Json(nullptr));
        } else {
            responder.reject(reached.error());
        }
    });
}

fw::Result<fw::Json> open_workbench(fw::CommandContext& ctx) {
    auto target = selected_workbench_url(ctx.app);
    if (!target) return fw::Error{target.error()};
    fw::Window* main = ctx.app.window(kMainWindow);
    if (main == nullptr) return fw::Error{"main window missing"};
    if (auto sent = main->navigate(*target); !sent) return fw::Error{sent.error()};
    return fw::Json(nullptr);
}

}  // namespace dravlen::shell
