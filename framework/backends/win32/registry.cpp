#include "framework/backends/win32/registry.hpp"

#include <windows.h>

#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {
namespace {

using os::win32::error_text;
using os::win32::narrow;
using os::win32::widen;

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (h_ != nullptr) ::RegCloseKey(h_);
    }
    HKEY* out() { return &h_; }
    HKEY get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

std::string where(const std::wstring& key, const std::wstring& name) {
    return "HKCU\\" + narrow(key) + (name.empty() ? std::string() : "\\" + narrow(name));
}

// Windows' own rule for one command-line argument (CommandLineToArgvW reads it back unchanged).
std::wstring quote_argument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// The record Task Manager writes: a flag byte, three reserved bytes, then when it was changed (a
// FILETIME). An odd flag means the user disabled the entry.
constexpr DWORD kApprovalRecordBytes = 12;

Result<bool> marked_disabled(const std::wstring& name) {
    const auto failed = [&](LSTATUS rc) {
        return Error{where(kRunApprovalKey, name) + ": " + error_text(static_cast<DWORD>(rc))};
    };
    Key k;
    LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunApprovalKey, 0, KEY_QUERY_VALUE, k.out());
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) return failed(rc);
    // The value may change between the two reads; a second size query covers one change.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD type = 0;
        DWORD bytes = 0;
        rc = ::RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, nullptr, &bytes);
        if (rc == ERROR_FILE_NOT_FOUND) return false;
        if (rc != ERROR_SUCCESS) return failed(rc);
        // Windows ignores a mark that is not such a record (another type, empty, too short) and
        // starts the entry, so such a mark counts as enabled here too.
        if (type != REG_BINARY || bytes < kApprovalRecordBytes) return false;
        std::vector<BYTE> record(bytes);
        rc = ::RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, record.data(), &bytes);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc == ERROR_FILE_NOT_FOUND) return false;
        if (rc != ERROR_SUCCESS) return failed(rc);
        if (type != REG_BINARY || bytes < kApprovalRecordBytes) return false;
        return (record[0] & 1U) != 0;
    }
    return Error{where(kRunApprovalKey, name) + ": the value keeps changing"};
}

}  // namespace

Result<std::optional<std::wstring>> read_user_string(const std::wstring& key, const std::wstring& name) {
    Key k;
    LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, k.out());
    if (rc == ERROR_FILE_NOT_FOUND) return std::optional<std::wstring>();
    if (rc != ERROR_SUCCESS) return Error{where(key, name) + ": " + error_text(static_cast<DWORD>(rc))};
    DWORD type = 0;
    DWORD bytes = 0;
    rc = ::RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, nullptr, &bytes);
    if (rc == ERROR_FILE_NOT_FOUND) return std::optional<std::wstring>();
    if (rc != ERROR_SUCCESS) return Error{where(key, name) + ": " + error_text(static_cast<DWORD>(rc))};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return Error{where(key, name) + ": not a string value"};
    // The value may change between the two reads; a second size query covers one change.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        rc = ::RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
        if (rc == ERROR_MORE_DATA) {
            bytes = got;
            continue;
        }
        if (rc != ERROR_SUCCESS) return Error{where(key, name) + ": " + error_text(static_cast<DWORD>(rc))};
        data.resize(got / sizeof(wchar_t));
        // Stored strings usually carry their terminator, but need not.
        while (!data.empty() && data.back() == L'\0') data.pop_back();
        return std::optional<std::wstring>(std::move(data));
    }
    return Error{where(key, name) + ": the value keeps changing"};
}

Result<void> write_user_string(const RegistryValue& value) {
    Key k;
    LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, value.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, k.out(), nullptr);
    if (rc != ERROR_SUCCESS) return Error{where(value.key, L"") + ": " + error_text(static_cast<DWORD>(rc))};
    const DWORD bytes = static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t));
    rc = ::RegSetValueExW(k.get(), value.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data.c_str()),
                          bytes);
    if (rc != ERROR_SUCCESS) return Error{where(value.key, value.name) + ": " + error_text(static_cast<DWORD>(rc))};
    return success();
}

Result<void> delete_user_value(const std::wstring& key, const std::wstring& name) {
    Key k;
    LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, k.out());
    if (rc == ERROR_FILE_NOT_FOUND) return success();
    if (rc != ERROR_SUCCESS) return Error{where(key, name) + ": " + error_text(static_cast<DWORD>(rc))};
    rc = ::RegDeleteValueW(k.get(), name.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        return Error{where(key, name) + ": " + error_text(static_cast<DWORD>(rc))};
    }
    return success();
}

std::vector<RegistryValue> url_scheme_values(const std::string& app_id, const std::string& scheme,
                                             const std::filesystem::path& exe) {
    const std::wstring key = L"Software\\Classes\\" + widen(scheme);
    const std::wstring program = exe.wstring();
    return {
        {key, L"", L"URL:" + widen(app_id) + L" protocol"},
        {key, L"URL Protocol", L""},
        {key + L"\\DefaultIcon", L"", program + L",0"},
        {key + L"\\shell\\open\\command", L"", L"\"" + program + L"\" \"%1\""},
    };
}

RegistryValue run_value(const std::string& app_id, const std::filesystem::path& exe, const std::vector<std::string>& args) {
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    for (const auto& arg : args) command += L" " + quote_argument(widen(arg));
    return {kRunKey, widen(app_id), command};
}

Result<bool> launch_at_login_on(const std::wstring& name) {
    auto run = read_user_string(kRunKey, name);
    if (!run) return Error{run.error()};
    if (!run->has_value()) return false;
    auto disabled = marked_disabled(name);
    if (!disabled) return Error{disabled.error()};
    return !*disabled;
}

Result<void> turn_launch_at_login_on(const RegistryValue& run) {
    if (auto written = write_user_string(run); !written) return written;
    return delete_user_value(kRunApprovalKey, run.name);
}

Result<void> turn_launch_at_login_off(const std::wstring& name) {
    if (auto removed = delete_user_value(kRunKey, name); !removed) return removed;
    return delete_user_value(kRunApprovalKey, name);
}

bool user_prefers_dark_apps(const std::wstring& key) {
    Key k;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, k.out()) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD light = 1;
    DWORD bytes = sizeof light;
    LSTATUS rc = ::RegQueryValueExW(k.get(), L"AppsUseLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&light), &bytes);
    return rc == ERROR_SUCCESS && type == REG_DWORD && bytes == sizeof light && light == 0;
}

}  // namespace dravlen::fw::win32
