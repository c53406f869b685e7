#pragma once
// Where the program keeps the user's files on Windows, and which languages the user reads.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravlen::fw::win32 {

// The user's roaming application-data folder (the RoamingAppData known folder); nothing when
// Windows cannot name it.
std::optional<std::filesystem::path> roaming_app_data();
// The user's local (not roaming) application-data folder: data that belongs to this computer, such
// as the web engine's profile with its caches.
std::optional<std::filesystem::path> local_app_data();
// The user's Downloads known folder, created when missing; nothing when Windows cannot name it.
std::optional<std::filesystem::path> downloads();
// An id that Windows accepts as one folder, mutex or pipe name component: a valid id with no
// character that Windows reserves in names (\\ : * ? " < > |, control characters) and no trailing
// dot or space.
bool is_windows_name(const std::string& app_id);
// The application's own folder inside it; nothing for an id that is not a plain folder name.
std::optional<std::filesystem::path> app_config_dir(const std::string& app_id);
// The application's folder in the local application data: the web view's profile (sign-ins,
// storage, caches), which the uninstaller's purge removes with it.
std::optional<std::filesystem::path> app_web_data_dir(const std::string& app_id);

// The user's preferred UI languages, most preferred first, as Windows lists them: names separated
// by NUL, the list ended by a second NUL. Stops at the first empty name; never reads past `list`.
std::vector<std::string> split_language_list(std::wstring_view list);
std::vector<std::string> preferred_ui_languages();

}  // namespace dravlen::fw::win32
