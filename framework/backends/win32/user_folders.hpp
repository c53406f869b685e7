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
// The application's own folder inside it, named by the (already checked) application id.
std::optional<std::filesystem::path> app_config_dir(const std::string& app_id);
// The application's folder in the local application data: the web view's profile (sign-ins,
// storage, caches), which the uninstaller's purge removes with it.
std::optional<std::filesystem::path> app_web_data_dir(const std::string& app_id);

// The user's preferred UI languages, most preferred first, as Windows lists them: names separated
// by NUL, the list ended by a second NUL. Stops at the first empty name; never reads past `list`.
std::vector<std::string> split_language_list(std::wstring_view list);
std::vector<std::string> preferred_ui_languages();

}  // namespace dravlen::fw::win32
