// A small program on the GTK platform for the end-to-end tests of the backend: the real core
// (App, capabilities, bridge dispatch, events) with a handful of sample commands, two capabilities
// shaped like the shell's, and the shell's kind of navigation and new-window rules.
//
// gtk_backend_app --workbench <origin> --report <file> [--start <url>] [--hidden]

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <dravlen/build_config.hpp>
#include <gtk_backend/test_icons.hpp>

#include "framework/backends/gtk/platform/gtk_platform.hpp"
#include "framework/core/app/app.hpp"
#include "framework/core/bridge/arguments.hpp"
#include "framework/core/capabilities/capability.hpp"
#include "framework/core/facilities/opener.hpp"
#include "tests/e2e/gtk_backend/test_assets.hpp"

namespace {

using namespace dravlen;
using fw::Json;

struct Options {
    std::string workbench;
    std::string report;
    std::string start;
    bool hidden = false;
};

bool parse_options(int argc, char** argv, Options& out) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--workbench") {
            if (!value(out.workbench)) return false;
        } else if (arg == "--report") {
            if (!value(out.report)) return false;
        } else if (arg == "--start") {
            if (!value(out.start)) return false;
        } else if (arg == "--hidden") {
            out.hidden = true;
        } else {
            return false;
        }
    }
    return !out.workbench.empty() && !out.report.empty();
}

// The opener's page command: only URLs inside the caller's scope reach the desktop.
class TestOpener final : public fw::Facility {
public:
    std::string_view name() const override { return "opener"; }
    void register_commands(fw::CommandRouter& router) override {
        router.add_sync("opener:open_url", [](fw::CommandContext& ctx) -> fw::Result<Json> {
            auto url = ctx.call.args.find("url");
            if (url == ctx.call.args.end() || !url->is_string()) return fw::Error{"url must be a string"};
            std::string text = url->get<std::string>();
            bool in_scope = false;
            for (const auto& pattern : ctx.scope) in_scope = in_scope || fw::glob_match(pattern, text);
            if (!in_scope) return fw::Error{"url " + text + " is outside the opener scope"};
            if (auto opened = fw::open_on_desktop(ctx.app.platform(), text); !opened) return fw::Error{opened.error()};
            return Json(nullptr);
        });
    }
};

std::string local_capability() {
    return R"({"identifier":"local","local":true,"windows":["main"],
              "permissions":["allow-get-config","allow-local-ping","allow-report"]})";
}

std::string remote_capability(const std::string& workbench) {
    Json cap = {{"identifier", "remote"},
                {"local", false},
                {"windows", {"main"}},
                {"remote", {{"urls", {workbench}}}},
                {"permissions",
                 {"event:allow-listen", "event:allow-unlisten", "opener:allow-open-url", "opener:default",
                  "allow-remote-echo", "allow-broadcast", "allow-notify", "allow-badge", "allow-window-geometry"}}};
    return cap.dump();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: gtk_backend_app --workbench <origin> --report <file> [--start <url>] [--hidden]\n");
        return 2;
    }
    auto created = fw::gtk::GtkPlatform::create(
        argc, argv,
        fw::gtk::DesktopIdentity{std::string(build::kAppId), std::string(build::kProductName),
                                 {e2e::icons::app_16(), e2e::icons::app_24(), e2e::icons::app_32(), e2e::icons::app_48(),
                                  e2e::icons::app_64(), e2e::icons::app_256()},
                                 {}});
    if (!created) {
        std::fprintf(stderr, "%s\n", created.error().c_str());
        return 1;
    }
    fw::gtk::GtkPlatform& platform = **created;

    fw::AppContext context;
    context.package = {"DRAVLEN", "1.0.0", "DRAVLEN agent desktop app", "com.dravlen.desktop.e2e"};
    context.asset_scheme = std::string(build::kAssetScheme);
    context.asset_host = std::string(build::kAssetHost);
    context.capabilities = {local_capability(), remote_capability(options.workbench)};
    context.assets = [](std::string_view path) { return e2e::serve_test_asset(path); };

    const std::string workbench = options.workbench;
    const std::string report_path = options.report;
    // A click on a notification is told the way pages tell things, so the test reads one file.
    platform.set_notification_click_handler([report_path] {
        std::ofstream(report_path, std::ios::app) << Json{{"frame", "desktop"}, {"report", "notification clicked"}}.dump()
                                                   << "\n";
    });
    fw::AppBuilder builder;
    builder.facility(std::make_unique<TestOpener>());
    builder.command("get_config", [workbench](fw::CommandContext&) -> fw::Result<Json> {
        return Json{{"workbench", workbench}};
    });
    builder.command("local_ping", [](fw::CommandContext& ctx) -> fw::Result<Json> {
        auto n = ctx.call.args.find("n");
        return Json{{"pong", n != ctx.call.args.end() ? *n : Json(nullptr)}};
    });
    builder.command("remote_echo", [](fw::CommandContext& ctx) -> fw::Result<Json> {
        return Json{{"echo", ctx.call.args}, {"frame", ctx.call.frame_url}};
    });
    builder.command("broadcast", [](fw::CommandContext& ctx) -> fw::Result<Json> {
        auto payload = ctx.call.args.find("payload");
        ctx.app.emit("desktop://test-event", payload != ctx.call.args.end() ? *payload : Json(nullptr));
        return Json(nullptr);
    });
    builder.command("notify", [](fw::CommandContext& ctx) -> fw::Result<Json> {
        auto title = fw::arg_string(ctx.call, "title");
        auto body = fw::arg_string(ctx.call, "body");
        if (!title) return fw::Error{title.error()};
        if (!body) return fw::Error{body.error()};
        if (auto shown = ctx.app.platform().show_notification(*title, *body); !shown) return fw::Error{shown.error()};
        return Json(nullptr);
    });
    builder.command("badge", [](fw::CommandContext& ctx) -> fw::Result<Json> {
        auto count = ctx.call.args.find("count");
        fw::Window* window = ctx.app.window("main");
        if (count == ctx.call.args.end() || !(count->is_number_unsigned() || count->is_null()) || window == nullptr) {
            return fw::Error{"count must be an unsigned number or null"};
        }
        std::optional<std::vector<uint8_t>> dot;
        std::optional<uint32_t> number;
        if (!count->is_null()) {
            dot = std::vector<uint8_t>(32 * 32 * 4, 0xff);
            number = count->get<uint32_t>();
        }
        if (auto set = window->platform().set_overlay_icon(std::move(dot), 32, 32, ""); !set) return fw::Error{set.error()};
        if (auto set = window->platform().set_badge_count(number); !set) return fw::Error{set.error()};
        return Json(nullptr);
    });
    builder.command("window_geometry", [](fw::CommandContext& ctx) -> fw::Result<Json> {
        fw::Window* window = ctx.app.window("main");
        if (window == nullptr) return fw::Error{"no main window"};
        const fw::PlatformWindow& w = window->platform();
        fw::PhysicalRect r = w.rect();
        Json monitors = Json::array();
        for (const auto& m : ctx.app.platform().monitors()) {
            monitors.push_back({{"x", m.x}, {"y", m.y}, {"width", m.width}, {"height", m.height}, {"scale", m.scale}});
        }
        return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}, {"scale", w.scale_factor()},
                    {"visible", w.is_visible()}, {"maximized", w.is_maximized()}, {"monitors", monitors}};
    });
    builder.command("report", [report_path](fw::CommandContext& ctx) -> fw::Result<Json> {
        std::ofstream out(report_path, std::ios::app);
        out << Json{{"frame", ctx.call.frame_url}, {"report", ctx.call.args}}.dump() << "\n";
        if (!out) return fw::Error{"cannot write the report"};
        return Json(nullptr);
    });
    // Closing hides, as in the shell.
    builder.on_window_event([](fw::App&, fw::WindowEventContext& ctx) {
        if (ctx.event.kind == fw::WindowEventKind::CloseRequested) {
            ctx.prevent_close();
            (void)ctx.window.hide();
        }
    });
    builder.setup([&options, workbench](fw::App& app) -> fw::Result<void> {
        fw::WindowOptions window;
        window.attrs.label = "main";
        window.attrs.title = "DRAVLEN";
        window.attrs.url = options.start.empty() ? app.asset_url("/index.html") : options.start;
        window.attrs.width = 1280;
        window.attrs.height = 820;
        window.attrs.min_width = 960;
        window.attrs.min_height = 600;
        window.attrs.visible = !options.hidden;
        window.on_navigation = [&app, workbench](const fw::Navigation& navigation) {
            const fw::url::Url& target = navigation.target;
            bool web = target.scheme == "http" || target.scheme == "https" || target.scheme == "blob" ||
                       target.scheme == "data" || target.scheme == "about" || target.scheme == build::kAssetScheme;
            if (navigation.frame == fw::NavigationFrame::Sub) {
                return web ? fw::NavigationVerdict::Load : fw::NavigationVerdict::Refuse;
            }
            if (target.scheme == "blob" || target.scheme == "data" || target.scheme == "about") {
                return fw::NavigationVerdict::Load;
            }
            if (target.scheme == build::kAssetScheme) return fw::NavigationVerdict::Load;
            if (target.host && *target.host == build::kAssetHost) return fw::NavigationVerdict::Load;
            if (target.origin() == workbench) return fw::NavigationVerdict::Load;
            if (navigation.frame == fw::NavigationFrame::Unknown && web) return fw::NavigationVerdict::LoadInSubframeOnly;
            (void)fw::open_on_desktop(app.platform(), target.href());
            return fw::NavigationVerdict::Refuse;
        };
        window.on_new_window = [&app](const fw::Navigation& navigation) {
            (void)fw::open_on_desktop(app.platform(), navigation.target.href());
        };
        auto created_window = app.create_window(std::move(window));
        if (!created_window) return fw::Error{created_window.error()};
        return fw::success();
    });

    auto app = builder.build(platform, std::move(context));
    if (!app) {
        std::fprintf(stderr, "error while building the test app: %s\n", app.error().c_str());
        return 1;
    }
    fw::App& running = **app;
    return running.run();
}
