#include "src/tray/desktop_actions.hpp"

#include <algorithm>

#include "framework/core/app/app.hpp"
#include "src/common/regions.hpp"
#include "src/deep_links/deep_links.hpp"
#include "src/tray/tray.hpp"
#include "src/window/main_window.hpp"

namespace dravlen::shell {

const DesktopActionEntry& desktop_action_entry(DesktopAction action) {
    for (const auto& entry : kDesktopActions) {
        if (entry.action == action) return entry;
    }
    return kDesktopActions[0];
}

std::vector<DesktopActionEntry> offered_desktop_actions(size_t region_count) {
    std::vector<DesktopActionEntry> out;
    for (const auto& entry : kDesktopActions) {
        if (entry.action == DesktopAction::SwitchRegion && region_count < 2) continue;
        out.push_back(entry);
    }
    return out;
}

std::optional<DesktopAction> desktop_action_in(const std::vector<std::string>& args, size_t region_count) {
    const auto offered = offered_desktop_actions(region_count);
    for (size_t i = 1; i < args.size(); ++i) {
        auto match = std::find_if(offered.begin(), offered.end(), [&](const auto& e) { return e.option == args[i]; });
        if (match != offered.end()) return match->action;
    }
    return std::nullopt;
}

FirstLaunch first_launch(std::optional<DesktopAction> action) {
    FirstLaunch plan;
    if (!action) return plan;
    switch (*action) {
        case DesktopAction::Quit:
            plan.end_at_once = true;
            break;
        case DesktopAction::SwitchRegion:
            plan.pick_region = true;
            break;
        // Asked from the program's icon, which also opens it: the switch is made and the window
        // opens as on any launch, so the user sees the program answer.
        case DesktopAction::ToggleLaunchAtLogin:
            plan.toggle_launch_at_login = true;
            break;
    }
    return plan;
}

void run_desktop_action(fw::App& app, DesktopAction action) {
    switch (action) {
        case DesktopAction::Quit:
            on_tray_menu_item(app, "quit");
            break;
        case DesktopAction::SwitchRegion:
            switch_region(app);
            break;
        case DesktopAction::ToggleLaunchAtLogin:
            toggle_launch_at_login(app);
            break;
    }
}

void on_later_launch(fw::App& app, const std::vector<std::string>& args) {
    if (auto action = desktop_action_in(args, region_list().size())) {
        run_desktop_action(app, *action);
        return;
    }
    // The link went through handle_deep_links first, which brought the window forward with the
    // launch's activation token; a second present would carry none, and the desktop would take it
    // as a window asking for attention (or flash its taskbar button) instead.
    if (later_launch_brings_link(app, args)) return;
    show_main_window(app);
}

}  // namespace dravlen::shell
