#pragma once
// Small helpers shared by launch at login and link-scheme registration: where the user's XDG
// folders are, which program we are, and replacing a file without a torn state.

#include <filesystem>
#include <optional>
#include <string>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::gtk {

// $XDG_CONFIG_HOME / $XDG_DATA_HOME when set to an absolute path, else the defaults under $HOME.
// Read on every call (unlike GLib's cached values) so a test can point them elsewhere.
std::filesystem::path user_config_home();
std::filesystem::path user_data_home();

// The running program, from /proc/self/exe.
Result<std::filesystem::path> own_executable();

// The human-readable name desktop entries show for us.
std::string display_name();

// Whether `program`, the program of an Exec line (a path, or a bare name looked up in PATH), is
// the file `self` once symbolic links are resolved.
bool launches(const std::string& program, const std::filesystem::path& self);

// The first entry named `desktop_id` in the system's application folders ($XDG_DATA_DIRS).
std::optional<std::string> system_desktop_entry(const std::string& desktop_id);

// How entries of ours should name the program: the program path of this installation's own
// desktop entry (the user's, else the system's) when it launches `self`, since an installer's
// stable path outlives the versioned folder `self` lies in; otherwise `self`.
std::string launch_path(const std::string& app_id, const std::filesystem::path& self);

std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Temporary file in the same folder, flushed, renamed over `path`. When `path` is a symbolic link
// (dotfile managers do that) its target is replaced and the link kept.
Result<void> replace_file(const std::filesystem::path& path, const std::string& content);

}  // namespace dravlen::fw::gtk
