#pragma once
// The tray menu's settings and its Quit, offered also as actions of the program's desktop entry,
// so that a desktop with no tray host (GNOME as installed) still has a way to end the program and
// to reach them. The desktop runs `dravlen <option>`; the running copy receives that command line
// through the single-instance hand-over and does what the tray item does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravlen::fw {
class App;
}

namespace dravlen::shell {

enum class DesktopAction { Quit, SwitchRegion, ToggleLaunchAtLogin };

struct DesktopActionEntry {
    DesktopAction action;
    std::string_view id;      // the action's id in the desktop entry
    std::string_view option;  // the command-line option the entry's Exec passes
    std::string_view name_en;
    std::string_view name_zh;
};

// In the order the desktop entry lists them. The names are the tray menu's own labels.
inline constexpr DesktopActionEntry kDesktopActions[] = {
    {DesktopAction::SwitchRegion, "switch-region", "--switch-region", "Switch region\u2026",
     "\u5207\u6362\u533A\u57DF\u2026"},
    {DesktopAction::ToggleLaunchAtLogin, "launch-at-login", "--toggle-launch-at-login", "Launch at login",
     "\u5F00\u673A\u81EA\u52A8\u542F\u52A8"},
    {DesktopAction::Quit, "quit", "--quit", "Quit", "\u9000\u51FA"},
};

const DesktopActionEntry& desktop_action_entry(DesktopAction action);

// The actions a build offers: switching region only with two regions or more, as in the tray.
std::vector<DesktopActionEntry> offered_desktop_actions(size_t region_count);

// The action a command line asks for (the program's path first): the first argument that is,
// whole and case-sensitive, the option of an offered action. Anything else is no action.
std::optional<DesktopAction> desktop_action_in(const std::vector<std::string>& args, size_t region_count);

// How a copy started with an action, and no copy running to hand it to, begins.
struct FirstLaunch {
    bool end_at_once = false;  // nothing to quit: end with 0, showing nothing
    bool pick_region = false;  // the window opens on the region picker
    bool toggle_launch_at_login = false;
};
FirstLaunch first_launch(std::optional<DesktopAction> action);

// Does in the running copy what the tray item does: quit (the window state is saved on the way
// out), the region picker, launch at login switched (the tray's mark follows).
void run_desktop_action(fw::App& app, DesktopAction action);

// A later launch's command line: its action, or else the window brought forward, once (a link
// on it has brought the window forward already).
void on_later_launch(fw::App& app, const std::vector<std::string>& args);

}  // namespace dravlen::shell
