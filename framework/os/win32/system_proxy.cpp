#include <windows.h>
#include <winhttp.h>

#include <optional>

#include "framework/core/net/proxy_route.hpp"
#include "framework/core/net/system_proxy.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::net {
namespace {

using os::win32::narrow;
using os::win32::widen;

// The strings WinHTTP hands out are ours to free with GlobalFree.
class GlobalText {
public:
    GlobalText() = default;
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    ~GlobalText() {
        if (text_ != nullptr) ::GlobalFree(text_);
    }
    LPWSTR* out() { return &text_; }
    std::string utf8() const { return text_ != nullptr ? narrow(text_) : std::string(); }

private:
    LPWSTR text_ = nullptr;
};

struct ProxyInfo {
    DWORD access_type = 0;
    GlobalText proxy;
    GlobalText bypass;
};

// Automatic configuration (WPAD, a PAC file): WinHTTP fetches and runs the script for us and
// answers with a proxy list. Empty when the settings ask for none or the script gave no answer,
// so that the user's fixed proxy, if any, still applies, as it does for the engine.
std::optional<std::vector<std::string>> automatic(const std::wstring& url, const std::string& scheme, bool detect,
                                                  const std::wstring& script) {
    if (!detect && script.empty()) return std::nullopt;
    HINTERNET session =
        ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!script.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    }
    // A script behind the company's sign-in is fetched with the user's own logon.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO raw{};
    const BOOL found = ::WinHttpGetProxyForUrl(session, url.c_str(), &options, &raw);
    ::WinHttpCloseHandle(session);
    if (!found) return std::nullopt;
    ProxyInfo info;
    info.access_type = raw.dwAccessType;
    *info.proxy.out() = raw.lpszProxy;
    *info.bypass.out() = raw.lpszProxyBypass;
    if (info.access_type != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return std::vector<std::string>{"direct://"};
    return proxies_from_windows_list(info.proxy.utf8(), scheme);
}

}  // namespace

Result<std::vector<std::string>> system_proxies_for(const std::string& url) {
    const std::wstring wide_url = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts)) {
        return make_error("proxy lookup for " + url + ": " + os::win32::error_text(::GetLastError(), L"winhttp.dll"));
    }
    const std::string scheme = narrow(std::wstring(parts.lpszScheme, parts.dwSchemeLength));
    const std::string host = narrow(std::wstring(parts.lpszHostName, parts.dwHostNameLength));

    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG raw{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&raw)) {
        // No per-user settings at all (a service account, say): detection is what is left.
        if (auto found = automatic(wide_url, scheme, true, L"")) return *found;
        return std::vector<std::string>{"direct://"};
    }
    GlobalText script_text, proxy_text, bypass_text;
    *script_text.out() = raw.lpszAutoConfigUrl;
    *proxy_text.out() = raw.lpszProxy;
    *bypass_text.out() = raw.lpszProxyBypass;
    const std::wstring script = raw.lpszAutoConfigUrl != nullptr ? raw.lpszAutoConfigUrl : L"";

    if (auto found = automatic(wide_url, scheme, raw.fAutoDetect != FALSE, script)) return *found;
    const std::string fixed = proxy_text.utf8();
    if (fixed.empty() || bypasses_proxy(bypass_text.utf8(), host)) return std::vector<std::string>{"direct://"};
    return proxies_from_windows_list(fixed, scheme);
}

}  // namespace dravlen::fw::net
