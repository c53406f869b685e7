// Launch at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<app id>.desktop.

#include <cerrno>
#include <cstring>
#include <system_error>

#include "framework/backends/gtk/session/desktop_entry.hpp"
#include "framework/backends/gtk/session/session.hpp"
#include "framework/backends/gtk/session/user_files.hpp"

namespace dravlen::fw::gtk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGroup = "Desktop Entry";

fs::path autostart_entry(const std::string& app_id) {
    return user_config_home() / "autostart" / (app_id + ".desktop");
}

bool is_true(const std::optional<std::string>& v) { return v && *v == "true"; }
bool is_false(const std::optional<std::string>& v) { return v && *v == "false"; }

}  // namespace

Result<bool> autostart_enabled(const std::string& app_id) {
    const fs::path path = autostart_entry(app_id);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return false;
    auto text = read_text_file(path);
    if (!text) return Error{"cannot read " + path.string()};
    // Desktop environments switch an entry off without deleting it; such an entry does not start us.
    if (is_true(desktop_entry_value(*text, kGroup, "Hidden"))) return false;
    if (is_false(desktop_entry_value(*text, kGroup, "X-GNOME-Autostart-enabled"))) return false;
    auto exec = desktop_entry_value(*text, kGroup, "Exec");
    if (!exec) return false;
    auto args = parse_exec_value(*exec);
    auto self = own_executable();
    if (!self) return Error{self.error()};
    // Another program's entry under our name, or an install that has moved: not a start of ours.
    // An installation's stable path counts, whichever version it leads to now.
    return args && !args->empty() && launches((*args)[0], *self);
}

Result<void> enable_autostart(const std::string& app_id, const std::vector<std::string>& args) {
    auto self = own_executable();
    if (!self) return Error{self.error()};
    // Through the installation's stable path when it has one, so an update keeps the entry working.
    std::vector<std::string> argv{launch_path(app_id, *self)};
    argv.insert(argv.end(), args.begin(), args.end());
    auto exec = exec_value(argv);
    if (!exec) return Error{"the program path or an argument cannot be written in a desktop entry"};
    std::string text = render_desktop_entry({
        {"Type", "Application"},
        {"Name", escape_value(display_name())},
        {"Exec", *exec},
        // The icon installed under the application id; GNOME's list of login starts shows it.
        {"Icon", escape_value(app_id)},
        {"Terminal", "false"},
        {"X-GNOME-Autostart-enabled", "true"},
    });
    return replace_file(autostart_entry(app_id), text);
}

Result<void> disable_autostart(const std::string& app_id) {
    const fs::path path = autostart_entry(app_id);
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return Error{"cannot remove " + path.string() + ": " + ec.message()};
    return success();
}

}  // namespace dravlen::fw::gtk
