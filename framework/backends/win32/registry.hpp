#pragma once
// The current user's registry (HKEY_CURRENT_USER), as far as the desktop side needs it: string values,
// and the two registrations the shell makes there: its link scheme and its launch at login.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::win32 {

// One string value; an empty name is the key's default value.
struct RegistryValue {
    std::wstring key;       // below HKEY_CURRENT_USER
    std::wstring name;
    std::wstring data;
    bool operator==(const RegistryValue&) const = default;
};

// The value's text, nothing when the key or the value does not exist; an error for anything else
// (no access, a value that is not a string).
Result<std::optional<std::wstring>> read_user_string(const std::wstring& key, const std::wstring& name);
// Creates the key and its missing parents.
Result<void> write_user_string(const RegistryValue& value);
// A value that is already gone counts as deleted.
Result<void> delete_user_value(const std::wstring& key, const std::wstring& name);

// What makes Windows start `exe` with the link as its only argument for links of `scheme`.
std::vector<RegistryValue> url_scheme_values(const std::string& app_id, const std::string& scheme,
                                             const std::filesystem::path& exe);

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The Run value that starts `exe` at login with `args` (each quoted when it holds a space or a quote).
RegistryValue run_value(const std::string& app_id, const std::filesystem::path& exe, const std::vector<std::string>& args);

// Task Manager and Settings turn a Run value off without removing it: they mark it disabled in a
// value of the same name here, and Windows then skips it at login.
inline constexpr wchar_t kRunApprovalKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Launch at login as Windows will act on it: the Run value `name` exists and is not marked disabled.
Result<bool> launch_at_login_on(const std::wstring& name);
// Writes the Run value and drops a disabled mark, so the user's choice in the menu wins.
Result<void> turn_launch_at_login_on(const RegistryValue& run);
// Removes the Run value and its mark, so nothing of it is left in the startup lists.
Result<void> turn_launch_at_login_off(const std::wstring& name);

inline constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// Whether the user chose dark mode for programs (AppsUseLightTheme is 0). Windows before dark mode
// has no such value, and one of another type is not Windows' own: both mean light.
bool user_prefers_dark_apps(const std::wstring& key = kPersonalizeKey);

}  // namespace dravlen::fw::win32
