#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/core/base/text.hpp"
#include "framework/core/net/proxy_route.hpp"
#include "framework/core/net/system_proxy.hpp"
#include "framework/core/updater/http_client.hpp"
#include "framework/os/win32/extra_trust.hpp"
#include "framework/os/win32/system_text.hpp"
#include "framework/os/win32/winhttp_get.hpp"

namespace dravlen::fw::updater::http {
namespace {

using os::win32::narrow;
using os::win32::widen;

constexpr DWORD kMaxRedirects = 5;

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

// Owns one WinHTTP handle. Copying is disabled because two owners would close the same handle
// twice.
class Internet {
public:
    explicit Internet(HINTERNET h = nullptr) : h_(h) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    ~Internet() {
        if (h_ != nullptr) ::WinHttpCloseHandle(h_);
    }
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

bool is_success(DWORD status) { return status >= 200 && status <= 299; }

// WinHTTP's own codes have their texts in winhttp.dll, so the lookup names that module.
std::string winhttp_error_text(DWORD code) { return os::win32::error_text(code, L"winhttp.dll"); }

// Clamped to the largest int, since WinHttpSetTimeouts takes ints: 30 s gives 30000, while
// 3,000,000 s would be 3,000,000,000 ms and becomes 2,147,483,647. Zero or less gives 0, which
// WinHTTP takes as no limit.
DWORD to_ms(std::chrono::seconds s) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s).count();
    return ms <= 0 ? 0 : ms > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(ms);
}

// The announced body length, or -1 when none was sent.
long long content_length(HINTERNET request) {
    wchar_t buffer[32];
    DWORD size = sizeof buffer;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, buffer, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return -1;
    }
    try {
        return std::stoll(std::wstring(buffer, size / sizeof(wchar_t)));
    } catch (...) {
        return -1;
    }
}

#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#endif

// Windows 8.1 and later choose the proxy for each request themselves: the machine's and the user's
// settings, WPAD and PAC files, and the next proxy of a list when one fails. Older systems refuse
// the access type; there the session goes direct and each request is given the proxy the user's
// Internet Options name (system_proxies_for), as the web engine would use it.
// WinHTTP speaks to http proxies only: the first hop it can take, a direct one included. Empty when
// the request goes direct.
std::wstring fixed_proxy_for(const std::string& url, const std::wstring& host, INTERNET_PORT port) {
    auto proxies = net::system_proxies_for(url);
    if (!proxies) return {};
    for (const auto& hop : net::hops_for(*proxies, narrow(host), port)) {
        if (hop.proxy.empty()) return {};
        if (hop.proxy.starts_with("http://")) return widen(hop.proxy.substr(7));
    }
    return {};
}

HINTERNET open_session(const std::wstring& agent, os::win32::ProxyChoice choice, const std::string& url,
                       const std::wstring& host, INTERNET_PORT port) {
    const wchar_t* name = agent.empty() ? nullptr : agent.c_str();
    if (choice == os::win32::ProxyChoice::System) {
        HINTERNET session =
            ::WinHttpOpen(name, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (session != nullptr || ::GetLastError() != ERROR_INVALID_PARAMETER) return session;
    }
    // A session serves one request and the redirects it is sent on, so the proxy of its URL is the
    // session's proxy.
    const std::wstring proxy = fixed_proxy_for(url, host, port);
    if (proxy.empty()) {
        return ::WinHttpOpen(name, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    return ::WinHttpOpen(name, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0);
}

// A proxy that asks who we are is answered with the user's Windows logon, and only with a scheme
// that proves it without handing it over (Negotiate, NTLM); a proxy that wants a password typed in
// gets none, and its 407 is the answer.
bool answer_proxy_challenge(HINTERNET request) {
    DWORD supported = 0, first = 0, target = 0;
    if (!::WinHttpQueryAuthSchemes(request, &supported, &first, &target) || target != WINHTTP_AUTH_TARGET_PROXY) {
        return false;
    }
    const DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) != 0 ? WINHTTP_AUTH_SCHEME_NEGOTIATE
                         : (supported & WINHTTP_AUTH_SCHEME_NTLM) != 0    ? WINHTTP_AUTH_SCHEME_NTLM
                                                                          : 0;
    if (scheme == 0) return false;
    // The logon may go to the proxy the system named; WinHTTP's default keeps it for intranet hosts.
    DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    return ::WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy) &&
           ::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace dravlen::fw::updater::http

namespace dravlen::fw::os::win32 {

Result<updater::http::Response> winhttp_get(ProxyChoice choice, const std::string& url, std::string_view accept,
                                            const updater::http::Options& options, std::uint64_t max_body_bytes,
                                            const updater::http::BodySink& sink) {
    using namespace updater::http;
    const bool https = fw::starts_with_ascii_ci(url, "https://");
    if (!https && !(options.allow_http && fw::starts_with_ascii_ci(url, "http://"))) {
        return make_error("GET " + url + " failed: the address's scheme is not allowed");
    }
    std::optional<os::win32::ExtraTrust> extra_trust;
    if (!options.extra_ca_file.empty()) {
        auto loaded = os::win32::ExtraTrust::load(options.extra_ca_file);
        if (!loaded) return make_error("GET " + url + " failed: " + loaded.error());
        extra_trust.emplace(std::move(*loaded));
    }

    std::wstring wide_url = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts)) {
        return make_error("GET " + url + " failed: " + winhttp_error_text(::GetLastError()));
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    auto fail = [&url](DWORD code) -> Result<Response> {
        return make_error("GET " + url + " failed: " + winhttp_error_text(code));
    };

    // Without a name of the program's own the request carries no User-Agent, as with the other client.
    const std::wstring agent = widen(options.user_agent);
    Internet session(open_session(agent, choice, url, host, parts.nPort));
    if (!session) return fail(::GetLastError());
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems that do not know TLS 1.3 yet
        if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
            return fail(::GetLastError());
        }
    }
    // Name resolution has no limit of its own, as with the other client; connecting, sending and
    // each wait for data have theirs.
    const DWORD stall = to_ms(options.stall_timeout);
    if (!::WinHttpSetTimeouts(session.get(), 0, static_cast<int>(to_ms(options.connect_timeout)),
                              static_cast<int>(stall), static_cast<int>(stall))) {
        return fail(::GetLastError());
    }

    Internet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail(::GetLastError());
    const wchar_t* accept_types[] = {nullptr};
    Internet request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          accept_types, https ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return fail(::GetLastError());

    // Plain http is refused for the first request and for every redirect alike, so an https address
    // cannot be bounced to an unprotected one.
    DWORD policy = options.allow_http ? WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS
                                      : WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    DWORD redirects = kMaxRedirects;
    if (!::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy) ||
        !::WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects)) {
        return fail(::GetLastError());
    }

    if (extra_trust && https) {
        // WinHTTP knows only the system's store: an unknown authority is let through here and the
        // chain is checked against ours once the response has arrived, before its body is read.
        // Names, dates and usage are still checked by WinHTTP.
        DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!::WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security)) {
            return fail(::GetLastError());
        }
    }

    const std::wstring accept_header = L"Accept: " + widen(accept);
    DWORD status = 0;
    // Negotiate takes one round, NTLM two; a proxy still asking after that will not be satisfied.
    for (int round = 0;; ++round) {
        if (!::WinHttpSendRequest(request.get(), accept_header.c_str(), static_cast<DWORD>(-1L),
                                  WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !::WinHttpReceiveResponse(request.get(), nullptr)) {
            return fail(::GetLastError());
        }
        DWORD size = sizeof status;
        if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return fail(::GetLastError());
        }
        if (status != HTTP_STATUS_PROXY_AUTH_REQ || round == 2 || !answer_proxy_challenge(request.get())) break;
    }

    if (extra_trust && https) {
        if (auto trusted = extra_trust->check_server(request.get()); !trusted) {
            return make_error("GET " + url + " failed: " + trusted.error());
        }
    }

    if (!is_success(status)) return Response{static_cast<long>(status), 0};

    const long long announced = content_length(request.get());
    if (announced > 0 && static_cast<std::uint64_t>(announced) > max_body_bytes) {
        return make_error("the response is larger than " + std::to_string(max_body_bytes) + " bytes");
    }

    std::uint64_t received = 0;
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!::WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
            return fail(::GetLastError());
        }
        if (got == 0) break;
        if (got > max_body_bytes - received) {
            return make_error("the response is larger than " + std::to_string(max_body_bytes) + " bytes");
        }
        received += got;
        if (!sink(std::span<const std::uint8_t>(buffer.data(), got))) {
            return make_error("the response body could not be taken");
        }
    }
    if (announced >= 0 && received != static_cast<std::uint64_t>(announced)) {
        return make_error("GET " + url + " failed: the body ended after " + std::to_string(received) + " of " +
                          std::to_string(announced) + " bytes");
    }
    return Response{static_cast<long>(status), received};
}

}  // namespace dravlen::fw::os::win32

namespace dravlen::fw::updater::http {

Result<Response> get(const std::string& url, std::string_view accept, const Options& options,
                     std::uint64_t max_body_bytes, const BodySink& sink) {
    return os::win32::winhttp_get(os::win32::ProxyChoice::System, url, accept, options, max_body_bytes, sink);
}

}  // namespace dravlen::fw::updater::http
