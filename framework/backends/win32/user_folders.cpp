#include "framework/backends/win32/user_folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {

namespace {
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, DWORD flags = KF_FLAG_DEFAULT) {
    PWSTR path = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(id, flags, nullptr, &path);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && path != nullptr && *path != L'\0') out = std::filesystem::path(path);
    ::CoTaskMemFree(path);
    return out;
}
}  // namespace

std::optional<std::filesystem::path> roaming_app_data() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<std::filesystem::path> local_app_data() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> downloads() { return known_folder(FOLDERID_Downloads, KF_FLAG_CREATE); }

std::optional<std::filesystem::path> app_config_dir(const std::string& app_id) {
    auto base = roaming_app_data();
    if (!base) return std::nullopt;
    return *base / os::win32::widen(app_id);
}

std::optional<std::filesystem::path> app_web_data_dir(const std::string& app_id) {
    auto base = local_app_data();
    if (!base) return std::nullopt;
    return *base / os::win32::widen(app_id);
}

std::vector<std::string> split_language_list(std::wstring_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        size_t end = list.find(L'\0');
        if (end == 0) break;
        if (end == std::wstring_view::npos) end = list.size();
        out.push_back(os::win32::narrow(list.substr(0, end)));
        list.remove_prefix(end == list.size() ? end : end + 1);
    }
    return out;
}

std::vector<std::string> preferred_ui_languages() {
    ULONG count = 0;
    ULONG chars = 0;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &chars) || chars == 0) return {};
    std::wstring buffer(chars, L'\0');
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &chars)) return {};
    buffer.resize(chars <= buffer.size() ? chars : buffer.size());
    return split_language_list(buffer);
}

}  // namespace dravlen::fw::win32
