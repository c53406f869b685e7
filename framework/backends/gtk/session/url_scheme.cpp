// Link-scheme registration: a per-user desktop entry that handles x-scheme-handler/<scheme>, made
// the default handler in the user's mimeapps.list.

#include "framework/backends/gtk/session/desktop_entry.hpp"
#include "framework/backends/gtk/session/session.hpp"
#include "framework/backends/gtk/session/user_files.hpp"

namespace dravlen::fw::gtk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSchemePrefix = "x-scheme-handler/";

Result<void> write_if_changed(const fs::path& path, const std::optional<std::string>& old_text,
                              const std::string& text) {
    if (old_text && *old_text == text) return success();
    return replace_file(path, text);
}

}  // namespace

Result<void> register_url_scheme(const std::string& app_id, const std::string& scheme,
                                 const std::vector<DesktopEntryAction>& actions) {
    auto self = own_executable();
    if (!self) return Error{self.error()};
    auto exec = exec_value({self->string()});
    if (!exec) return Error{"the program path cannot be written in a desktop entry"};

    const std::string desktop_id = app_id + ".desktop";
    const fs::path entry_path = user_data_home() / "applications" / desktop_id;
    const auto old_entry = read_text_file(entry_path);
    const std::string type = std::string(kSchemePrefix) + scheme;
    const auto system_entry = old_entry ? std::nullopt : system_desktop_entry(desktop_id);
    auto entry = scheme_handler_entry(
        old_entry, system_entry, self->string(), type, display_name(), app_id,
        [&](const std::string& program) { return launches(program, *self); }, actions);
    if (entry) {
        if (auto written = write_if_changed(entry_path, old_entry, *entry); !written) return written;
    }

    const fs::path mimeapps = user_config_home() / "mimeapps.list";
    const auto old_list = read_text_file(mimeapps);
    if (!old_list && std::filesystem::exists(mimeapps)) return Error{"cannot read " + mimeapps.string()};
    std::string list = set_default_handler(old_list.value_or(""), type, desktop_id);
    return write_if_changed(mimeapps, old_list, list);
}

}  // namespace dravlen::fw::gtk
