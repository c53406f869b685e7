#include "src/app/startup.hpp"

#include <algorithm>
#include <cstdio>

#include <dravlen/build_config.hpp>

#include "framework/core/app/app.hpp"
#include "src/app/assembly.hpp"
#include "src/app/update_task.hpp"
#include "src/commands/reconnect.hpp"
#include "src/commands/workbench.hpp"
#include "src/common/prefs.hpp"
#include "src/common/regions.hpp"
#include "src/common/shell_state.hpp"
#include "src/deep_links/deep_links.hpp"
#include "src/navigation/navigation.hpp"
#include "src/navigation/region_capabilities.hpp"
#include "src/tray/desktop_actions.hpp"
#include "src/tray/tray.hpp"
#include "src/window/main_window.hpp"
#include "src/window/window_failure.hpp"

namespace dravlen::shell {

bool started_at_login(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--autostart") != args.end();
}

fw::Result<void> startup(fw::App& app, const WorkbenchProbe& probe) {
    fw::Platform& platform = app.platform();
    const FirstLaunch launch = first_launch(desktop_action_in(platform.process_args(), region_list().size()));

    auto state = std::make_shared<ShellState>();
    if (auto dir = platform.config_dir(app.package().identifier)) state->settings_path = *dir / kSettingsFileName;
    state->prefs = load_prefs(state->settings_path);
    app.state().manage(state);
    // First of all that may wait on the network, so that its answer is in before the engine is.
    const std::string start_page = app.asset_url(launch.pick_region ? "/index.html?pick=1" : "/index.html");
    start_early_probe(app, start_page, launch.pick_region, probe);

    if (auto added = add_region_capabilities(app.capabilities(), build::kCapabilityRemote, region_list()); !added) {
        return added;
    }

    take_over_deep_links(app);

    fw::WindowOptions window;
    window.attrs.label = std::string(kMainWindow);
    window.attrs.title = std::string(build::kProductName);
    window.attrs.url = start_page;
    window.stopped_url = app.asset_url("/index.html?stopped=1");
    window.attrs.width = 1280;
    window.attrs.height = 820;
    window.attrs.min_width = 960;
    window.attrs.min_height = 600;
    window.attrs.visible = launch.pick_region || !started_at_login(platform.process_args());
    window.on_navigation = [&app, &platform,
                            origins = region_origins(region_list())](const fw::Navigation& navigation) {
        if (navigation.frame == fw::NavigationFrame::Main) note_main_navigation(app, navigation.target);
        return decide_navigation(platform, origins, navigation);
    };
    window.on_load_failed = [&app, origins = region_origins(region_list())](const fw::url::Url& failed) {
        return lost_workbench_page(app, origins, failed);
    };
    window.on_new_window = [&platform](const fw::Navigation& navigation) { decide_new_window(platform, navigation); };
    window.download_origins = region_origins(region_list());
    window.on_download_finished = [&app](const std::string& saved, const std::string& failure) {
        notify_download_finished(app, saved, failure);
    };
    // An engine that fails later gets the same message box and text, and the same exit, as one
    // that failed at once: an empty window would leave the user nothing to do.
    window.on_web_engine_failed = [&platform](const fw::Error& error) {
        fw::Error reported = report_window_failure(platform, error);
        std::fprintf(stderr, "%s\n", build_failure_message(reported.message).c_str());
        platform.quit(101);
    };
    if (auto created = app.create_window(std::move(window)); !created) {
        return report_window_failure(platform, created.failure());
    }

    if (launch.toggle_launch_at_login) toggle_launch_at_login(app);
    if (auto tray = build_tray(app); !tray) return tray;
    // A notification is about the workbench; a click on it is the way to the window.
    platform.set_notification_click_handler([&app] { show_main_window(app); });

    start_update_task(app);
    platform.post_after(kStartSettled, [&platform] { platform.release_free_memory(); });
    return fw::success();
}

}  // namespace dravlen::shell
