#include "framework/backends/gtk/session/user_files.hpp"

#include "framework/backends/gtk/session/desktop_entry.hpp"
#include "framework/core/base/atomic_file.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace dravlen::fw::gtk {
namespace {

namespace fs = std::filesystem;

fs::path xdg_home(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    return fs::path(g_get_home_dir()) / fallback;
}

// Desktop entries are small; anything bigger is not one of ours to edit.
constexpr std::streamsize kMaxUserFile = 1 << 20;

}  // namespace

fs::path user_config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }
fs::path user_data_home() { return xdg_home("XDG_DATA_HOME", ".local/share"); }

Result<fs::path> own_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return Error{"cannot find the running program: " + ec.message()};
    return exe;
}

std::string display_name() {
    const gchar* name = g_get_application_name();
    if (name != nullptr && *name != '\0' && g_utf8_validate(name, -1, nullptr)) return name;
    if (auto exe = own_executable()) return exe->filename().string();
    return "Application";
}

bool launches(const std::string& program, const fs::path& self) {
    if (program.empty()) return false;
    std::error_code ec;
    const fs::path want = fs::canonical(self, ec);
    if (ec) return false;
    auto same = [&](const fs::path& candidate) {
        std::error_code e;
        fs::path resolved = fs::canonical(candidate, e);
        return !e && resolved == want;
    };
    if (program.find('/') != std::string::npos) return fs::path(program).is_absolute() && same(program);
    gchar* found = g_find_program_in_path(program.c_str());
    if (found == nullptr) return false;
    bool result = same(found);
    g_free(found);
    return result;
}

std::optional<std::string> system_desktop_entry(const std::string& desktop_id) {
    for (const gchar* const* dir = g_get_system_data_dirs(); dir != nullptr && *dir != nullptr; ++dir) {
        if (auto text = read_text_file(fs::path(*dir) / "applications" / desktop_id)) return text;
    }
    return std::nullopt;
}

std::string launch_path(const std::string& app_id, const fs::path& self) {
    const std::string desktop_id = app_id + ".desktop";
    auto entry = read_text_file(user_data_home() / "applications" / desktop_id);
    if (!entry) entry = system_desktop_entry(desktop_id);
    if (!entry || desktop_entry_value(*entry, "Desktop Entry", "Hidden") == "true") return self.string();
    auto exec = desktop_entry_value(*entry, "Desktop Entry", "Exec");
    auto args = exec ? parse_exec_value(*exec) : std::nullopt;
    if (args && !args->empty() && launches((*args)[0], self)) return (*args)[0];
    return self.string();
}

std::optional<std::string> read_text_file(const fs::path& path) {
    // Read in small chunks up to the cap: these files are tiny and read during startup.
    auto content = read_file(path, static_cast<size_t>(kMaxUserFile));
    if (!content) return std::nullopt;
    return std::move(*content);
}

Result<void> replace_file(const fs::path& path, const std::string& content) {
    if (g_mkdir_with_parents(path.parent_path().c_str(), 0700) != 0) {
        return Error{"cannot create the folder of " + path.string()};
    }
    // Written through a symbolic link (a dotfiles manager's, say), never over it.
    if (auto written = write_file_atomically(path, content); !written) {
        return Error{"cannot write " + path.string() + ": " + written.error()};
    }
    return success();
}

}  // namespace dravlen::fw::gtk
