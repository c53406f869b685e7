#pragma once
// The tray icon and its bilingual menu: the user's way back to the window and the only way out.

#include <string>
#include <vector>

#include "framework/core/base/result.hpp"
#include "framework/core/platform/platform.hpp"
#include "src/common/labels.hpp"

namespace dravlen::fw {
class App;
}

namespace dravlen::shell {

struct TrayMenuInput {
    bool zh = false;
    bool autostart_checked = false;
    size_t region_count = 1;
};

// The menu as the tray shows it: Show, Status (Online, Away), Launch at login, [Switch region],
// separator, Quit.
std::vector<fw::MenuItem> tray_menu(const TrayMenuInput& input);

fw::Result<void> build_tray(fw::App& app);
// What the menu's items do, also reached from the desktop entry's actions.
void switch_region(fw::App& app);
void toggle_launch_at_login(fw::App& app);

void on_tray_menu_item(fw::App& app, const std::string& id);
void on_tray_event(fw::App& app, const fw::TrayEvent& event);

}  // namespace dravlen::shell
