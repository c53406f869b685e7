#include "src/commands/workbench.hpp"

#include <memory>
#include <mutex>
#include <optional>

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

struct ProbeTarget {
    std::string url;
    std::string host;
    uint16_t port = 0;
};

fw::Result<ProbeTarget> probe_target(fw::App& app) {
    auto target = selected_workbench_url(app);
    if (!target) return fw::Error{target.error()};
    if (!target->host || target->host->empty()) return fw::Error{"workbench url has no host"};
    uint16_t port = target->port ? *target->port : fw::url::default_port(target->scheme).value_or(443);
    return ProbeTarget{target->href(), *target->host, port};
}

// What the start knows of its own probe and of the page since. Commands, the tray and the probe's
// answer all reach it on the main thread; the lock only keeps that from being a promise.
struct StartRoute {
    std::mutex lock;
    std::string start_page;
    bool opens_picker = false;
    bool page_took_over = false;
    // `main` was sent to the workbench while its first page may still be loading; that page's own
    // open_workbench must not start the same load over again.
    bool sent_to_workbench = false;
    // That navigation reached the window; any top-level navigation after it (a new engine's local
    // page, the lost-workbench view) is a page of its own, not the first page finishing its round.
    std::string workbench_url;
    bool workbench_seen = false;
    EarlyProbe probe = EarlyProbe::Pending;
};

std::shared_ptr<StartRoute> start_route(fw::App& app) { return app.state().get<StartRoute>(); }

bool same_page(const std::string& a, const std::string& b) {
    auto pa = fw::url::parse(a);
    auto pb = fw::url::parse(b);
    return pa && pb && pa->href() == pb->href();
}

// Takes the probe's answer; the workbench address when the start is to send `main` there now.
std::optional<fw::url::Url> act_on_early_probe(fw::App& app, StartRoute& route, const std::string& probed_url,
                                               bool reached) {
    route.probe = reached ? EarlyProbe::Reached : EarlyProbe::Failed;
    auto now = probe_target(app);
    StartFacts facts;
    facts.region_known = now && now->url == probed_url;  // a region chosen since was not probed
    facts.opens_picker = route.opens_picker;
    facts.page_took_over = route.page_took_over;
    facts.probe = route.probe;
    if (next_start_step(facts) != StartStep::OpenWorkbench) return std::nullopt;
    route.page_took_over = true;  // the start acts once
    auto target = fw::url::parse(probed_url);
    if (app.window(kMainWindow) == nullptr || !target) return std::nullopt;
    route.workbench_url = target->href();
    route.sent_to_workbench = true;
    return *target;
}

}  // namespace

StartStep next_start_step(const StartFacts& facts) {
    if (!facts.region_known || facts.opens_picker || facts.page_took_over) return StartStep::LeaveToPage;
    switch (facts.probe) {
        case EarlyProbe::Pending:
            return StartStep::Wait;
        case EarlyProbe::Reached:
            return StartStep::OpenWorkbench;
        case EarlyProbe::Failed:
            break;
    }
    // An unreachable workbench is the page's to show, with its offline view and its own retries.
    return StartStep::LeaveToPage;
}

void start_early_probe(fw::App& app, const std::string& start_page, bool opens_picker, WorkbenchProbe probe) {
    auto route = std::make_shared<StartRoute>();
    route->start_page = start_page;
    route->opens_picker = opens_picker;
    app.state().manage(route);
    auto target = probe_target(app);
    StartFacts facts;
    facts.region_known = target.ok();
    facts.opens_picker = opens_picker;
    if (!probe || next_start_step(facts) != StartStep::Wait) return;
    app.spawn_blocking([&app, route, target = *target, probe = std::move(probe)] {
        const bool reached = probe(target.url, target.host, target.port).ok();
        app.post_to_main([&app, route, url = target.url, reached] {
            std::unique_lock<std::mutex> hold(route->lock);
            auto go = act_on_early_probe(app, *route, url, reached);
            hold.unlock();  // the navigation handler reads the route as the navigation starts
            fw::Window* main = app.window(kMainWindow);
            if (!go || main == nullptr || main->navigate(*go).ok()) return;
            hold.lock();
            route->sent_to_workbench = false;
        });
    });
}

EarlyProbe early_probe_answer(fw::App& app) {
    auto route = start_route(app);
    if (!route) return EarlyProbe::Pending;
    std::lock_guard<std::mutex> hold(route->lock);
    return route->probe;
}

void note_main_navigation(fw::App& app, const fw::url::Url& target) {
    auto route = start_route(app);
    if (!route) return;
    std::lock_guard<std::mutex> hold(route->lock);
    if (!route->sent_to_workbench) return;
    if (!route->workbench_seen) {
        route->workbench_seen = target.href() == route->workbench_url;
        return;
    }
    route->sent_to_workbench = false;
}

void main_sent_elsewhere(fw::App& app) {
    if (auto route = start_route(app)) {
        std::lock_guard<std::mutex> hold(route->lock);
        route->page_took_over = true;
        route->sent_to_workbench = false;
    }
}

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
    if (auto route = start_route(ctx.app)) {
        // From here the page decides; an early answer that comes later changes nothing.
        std::lock_guard<std::mutex> hold(route->lock);
        route->page_took_over = true;
    }
    auto target = probe_target(ctx.app);
    if (!target) {
        responder.reject(target.error());
        return;
    }
    ctx.app.spawn_blocking([url = target->url, host = target->host, port = target->port, responder] {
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
    if (auto route = start_route(ctx.app)) {
        std::lock_guard<std::mutex> hold(route->lock);
        if (route->sent_to_workbench && ctx.call.window_label == kMainWindow &&
            same_page(ctx.call.frame_url, route->start_page)) {
            // The first page outlived the start's own navigation long enough to ask for it.
            route->sent_to_workbench = false;
            return fw::Json(nullptr);
        }
    }
    if (auto sent = main->navigate(*target); !sent) return fw::Error{sent.error()};
    return fw::Json(nullptr);
}

}  // namespace dravlen::shell
