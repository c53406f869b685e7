#include "src/tray/tray.hpp"

#include <dravlen/build_config.hpp>

#include "framework/core/app/app.hpp"
#include "framework/core/facilities/autostart.hpp"
#include "src/commands/selection.hpp"
#include "src/commands/workbench.hpp"
#include "src/common/icons.hpp"
#include "src/common/regions.hpp"
#include "src/tray/desktop_actions.hpp"
#include "src/window/main_window.hpp"

namespace dravlen::shell {
namespace {

fw::MenuItem plain(std::string id, std::string label) {
    return {fw::MenuItemKind::Plain, std::move(id), std::move(label), true, false, {}};
}

}  // namespace

void switch_region(fw::App& app) {
    fw::Window* main = app.window(kMainWindow);
    auto target = fw::url::parse(app.asset_url("/index.html") + "?pick=1");
    if (main == nullptr || !target) return;
    main_sent_elsewhere(app);
    (void)main->navigate(*target);
    show_main_window(app);
}

namespace {

void toggle_autostart(fw::App& app) {
    auto* autostart = app.facility<fw::AutostartFacility>();
    if (autostart == nullptr) return;
    // The handler's own query decides, not the check mark: the mark only flips by itself.
    auto enabled = autostart->is_enabled(app);
    if (enabled.ok() && *enabled) {
        (void)autostart->disable(app);
    } else {
        (void)autostart->enable(app);
    }
}

}  // namespace

void toggle_launch_at_login(fw::App& app) {
    toggle_autostart(app);
    // The mark shows the registration as it now is, also when the switch came from elsewhere
    // (the desktop entry's action) or did not take.
    auto* autostart = app.facility<fw::AutostartFacility>();
    fw::Tray* tray = app.tray(kTrayId);
    if (autostart == nullptr || tray == nullptr) return;
    if (auto enabled = autostart->is_enabled(app); enabled.ok()) (void)tray->set_checked("autostart", *enabled);
}

std::vector<fw::MenuItem> tray_menu(const TrayMenuInput& in) {
    auto text = [&](const char* en, const char* zh) { return std::string(in.zh ? zh : en); };
    std::vector<fw::MenuItem> menu;
    menu.push_back(plain("show", text("Show DRAVLEN", "\u663E\u793A DRAVLEN")));
    fw::MenuItem status{fw::MenuItemKind::Submenu, "", text("Status", "\u72B6\u6001"), true, false, {}};
    status.children.push_back(plain("status_online", text("Online", "\u5728\u7EBF")));
    status.children.push_back(plain("status_away", text("Away", "\u6682\u79BB\uFF08\u5FD9\u788C\uFF09")));
    menu.push_back(std::move(status));
    // These three are also the desktop entry's actions, under the same names.
    auto named = [&](DesktopAction action) {
        const auto& entry = desktop_action_entry(action);
        return std::string(in.zh ? entry.name_zh : entry.name_en);
    };
    menu.push_back({fw::MenuItemKind::Check,
                    "autostart",
                    named(DesktopAction::ToggleLaunchAtLogin),
                    true,
                    in.autostart_checked,
                    {}});
    if (in.region_count >= 2) menu.push_back(plain("region", named(DesktopAction::SwitchRegion)));
    menu.push_back({fw::MenuItemKind::Separator, "", "", true, false, {}});
    menu.push_back(plain("quit", named(DesktopAction::Quit)));
    return menu;
}

fw::Result<void> build_tray(fw::App& app) {
    TrayMenuInput in;
    in.zh = is_zh(app.platform());
    if (auto* autostart = app.facility<fw::AutostartFacility>()) {
        auto enabled = autostart->is_enabled(app);
        in.autostart_checked = enabled.ok() && *enabled;
    }
    in.region_count = region_list().size();

    fw::TrayOptions options;
    options.attrs.id = std::string(kTrayId);
    options.attrs.tooltip = std::string(build::kProductName);
    options.attrs.menu = tray_menu(in);
    options.attrs.menu_on_left_click = false;
    auto icon = icons::app_icon_png(32);
    if (!icon.empty()) options.attrs.icon_png = std::vector<uint8_t>(icon.begin(), icon.end());
    options.on_menu_item = on_tray_menu_item;
    options.on_tray_event = on_tray_event;
    options.on_shown_changed = on_tray_shown_changed;
    auto tray = app.create_tray(std::move(options));
    if (!tray) return fw::Error{tray.error()};
    return fw::success();
}

void on_tray_menu_item(fw::App& app, const std::string& id) {
    if (id == "show") {
        show_main_window(app);
    } else if (id == "status_online") {
        app.emit("desktop://tray-status", "online");
    } else if (id == "status_away") {
        app.emit("desktop://tray-status", "busy");
    } else if (id == "autostart") {
        toggle_launch_at_login(app);
    } else if (id == "region") {
        switch_region(app);
    } else if (id == "quit") {
        app.exit(0);
    }
}

void on_tray_event(fw::App& app, const fw::TrayEvent& event) {
    const bool left_release = event.kind == fw::TrayEventKind::Click && event.button == fw::MouseButton::Left &&
                              event.state == fw::ButtonState::Up;
    // A notification is about something in the window (a download), so its click opens it.
    if (left_release || event.kind == fw::TrayEventKind::NotificationClick) show_main_window(app);
}

}  // namespace dravlen::shell
