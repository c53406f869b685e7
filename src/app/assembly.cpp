/*
 * Puts the desktop program together from build-time constants and runs it until the process ends.
 * run_and_exit calls assemble, which registers the facilities, commands, window event handler and
 * setup step on one builder, then builds the app for the given platform with the context from
 * build_context. The options passed to assemble can replace the updater configuration and the
 * workbench probe; otherwise update_config and a TCP probe are used. A failed build comes back
 * from assemble as an error, which run_and_exit turns into a message and an exit code.
 */
#include "src/app/assembly.hpp"

#include <cstdio>
#include <cstdlib>

#include <dravlen/build_config.hpp>
#include <dravlen/local_page.hpp>

#include "framework/core/base/text.hpp"
#include "framework/core/facilities/autostart.hpp"
#include "framework/core/facilities/deep_link.hpp"
#include "framework/core/facilities/notification.hpp"
#include "framework/core/facilities/opener.hpp"
#include "framework/core/facilities/os_info.hpp"
#include "framework/core/facilities/single_instance.hpp"
#include "framework/core/facilities/updater_facility.hpp"
#include "framework/core/net/tcp_probe.hpp"
#include "framework/core/window_state/window_state_facility.hpp"
#include "src/app/startup.hpp"
#include "src/commands/commands.hpp"
#include "src/commands/workbench.hpp"
#include "src/common/regions.hpp"
#include "src/tray/desktop_actions.hpp"
#include "src/window/main_window.hpp"

namespace dravlen::shell {

fw::AppContext build_context() {
    fw::AppContext ctx;
    ctx.package = {std::string(build::kProductName), std::string(build::kVersion), std::string(build::kDescription),
                   std::string(build::kAppId)};
    ctx.asset_scheme = std::string(build::kAssetScheme);
    ctx.asset_host = std::string(build::kAssetHost);
    ctx.capabilities = {std::string(build::kCapabilityLocal), std::string(build::kCapabilityRemote)};
    // The handler below holds this table by shared pointer, so the table outlives this function
    // and copies of the handler serve from the same one.
    auto table = std::make_shared<fw::AssetTable>(local_page_assets(), fw::local_asset_policy(build::kBridgeOrigin));
    ctx.assets = [table](std::string_view path) { return table->serve(path); };
    ctx.preconnect = local_page_preconnect;
    return ctx;
}

fw::updater::Config update_config() {
    fw::updater::Config config;
    config.endpoint = std::string(build::kUpdateEndpoint);
    config.pubkey_b64 = std::string(build::kUpdatePublicKey);
    config.current_version = std::string(build::kVersion);
    config.allow_http = build::kUpdateAllowHttp;
    config.extra_ca_file = std::string(build::kUpdateCaFile);
    // Lowercased here and reused for the temp prefix, so this must be set first. A product "Demo"
    // at version "1.2.0" gives release name "demo", prefix "demo-update-" and user agent
    // "Demo/1.2.0", which keeps its capitals.
    config.release_name = fw::ascii_lower(build::kProductName);
    config.user_agent = std::string(build::kProductName) + "/" + std::string(build::kVersion);
    config.temp_prefix = config.release_name + "-update-";
    return config;
}

fw::Result<std::unique_ptr<fw::App>> assemble(fw::Platform& platform, AssembleOptions options) {
    fw::AppBuilder builder;
    builder
        .facility(std::make_unique<fw::SingleInstanceFacility>(
            [](fw::App& app, const std::vector<std::string>& args, const std::string&) { on_later_launch(app, args); },
            [](const std::vector<std::string>& args) {
                // Unlike the callback above, this one is given no App, so its answer can rest only
                // on the arguments and the region list.
                return first_launch(desktop_action_in(args, region_list().size())).end_at_once;
            }))
        .facility(std::make_unique<fw::DeepLinkFacility>(std::vector<std::string>{std::string(build::kDeepLinkScheme)}))
        .facility(std::make_unique<fw::NotificationFacility>())
        .facility(std::make_unique<fw::OsInfoFacility>())
        .facility(std::make_unique<fw::OpenerFacility>())
        .facility(std::make_unique<fw::WindowStateFacility>(fw::WindowStateOptions{".window-state.json"}))
        .facility(std::make_unique<fw::AutostartFacility>(std::vector<std::string>{"--autostart"}))
        .facility(std::make_unique<fw::UpdaterFacility>(options.updater ? *options.updater : update_config()));
    register_commands(builder);
    // The options are this function's own copy, so the probe can be moved out of them; an empty
    // one falls back to the TCP probe.
    WorkbenchProbe probe =
        options.probe ? std::move(options.probe) : WorkbenchProbe([](auto& url, auto& host, uint16_t port) {
            return fw::net::probe_for_url(url, host, port);
        });
    // The setup step owns the probe, because the local variable is gone once assemble returns.
    builder.on_window_event(on_window_event).setup([probe = std::move(probe)](fw::App& app) {
        return startup(app, probe);
    });
    return builder.build(platform, build_context());
}

// For a product "Demo" and the error "no display" this gives "error while building Demo desktop:
// no display".
std::string build_failure_message(const std::string& error) {
    return "error while building " + std::string(build::kProductName) + " desktop: " + error;
}

// Does not return to its caller: both paths end in _Exit, which runs no destructors or atexit
// handlers and need not flush stdio, hence the explicit flush before each. Anything that must be
// saved has to be saved before run returns.
void run_and_exit(fw::Platform& platform) {
    auto app = assemble(platform);
    if (!app) {
        std::fprintf(stderr, "%s\n", build_failure_message(app.error()).c_str());
        std::fflush(nullptr);
        std::_Exit(101);
    }
    int code = (*app)->run();
    // The window state is saved by now. Leave without joining workers that may sit in a network
    // read (the update download): the process is done and they hold nothing worth flushing.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace dravlen::shell
