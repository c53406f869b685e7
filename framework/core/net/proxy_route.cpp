#include "framework/core/net/proxy_route.hpp"

#include <algorithm>
#include <array>

#include "framework/core/base/text.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw::net {
namespace {

constexpr std::string_view kDirect = "direct://";

// Proxy kinds a client of ours can speak, with the port a URI without one means. GIO writes a
// bare "socks" for a SOCKS proxy of unstated version; the engine tries version 5 first.
struct Kind {
    std::string_view scheme;
    std::string_view written;
    uint16_t port;
};
constexpr std::array<Kind, 6> kKinds{{
    {"http", "http", 80},
    {"https", "https", 443},
    {"socks", "socks5", 1080},
    {"socks4", "socks4", 1080},
    {"socks4a", "socks4a", 1080},
    {"socks5", "socks5", 1080},
}};

std::optional<Hop> proxy_hop(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return std::nullopt;
    const auto kind =
        std::find_if(kKinds.begin(), kKinds.end(), [&](const Kind& k) { return k.scheme == parsed->scheme; });
    if (kind == kKinds.end() || !parsed->host || parsed->host->empty()) return std::nullopt;
    // Anything after the authority means the text was not a proxy's address.
    if ((parsed->path != "" && parsed->path != "/") || parsed->query || parsed->fragment) return std::nullopt;
    const uint16_t port = parsed->port.value_or(kind->port);
    if (port == 0) return std::nullopt;
    std::string credentials = parsed->username;
    if (!parsed->password.empty()) credentials += ":" + parsed->password;
    return Hop{*parsed->host, port, std::string(kind->written) + "://" + *parsed->host + ":" + std::to_string(port),
               std::move(credentials)};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <class F>
void for_each_entry(std::string_view list, std::string_view separators, F&& f) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (separators.find(list[i]) != std::string_view::npos || is_space(list[i]))) ++i;
        size_t end = i;
        while (end < list.size() && separators.find(list[end]) == std::string_view::npos && !is_space(list[end])) ++end;
        if (end > i) f(list.substr(i, end - i));
        i = end;
    }
}

bool is_loopback(std::string_view host) {
    return host == "localhost" || host.ends_with(".localhost") ||
           (host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos) ||
           host == "[::1]" || host == "::1";
}

}  // namespace

std::vector<Hop> hops_for(const std::vector<std::string>& proxies, const std::string& host, uint16_t port) {
    const Hop direct{host, port, ""};
    std::vector<Hop> hops;
    for (const auto& entry : proxies) {
        std::optional<Hop> hop = ascii_lower(entry) == kDirect ? std::optional<Hop>(direct) : proxy_hop(entry);
        if (hop && std::find(hops.begin(), hops.end(), *hop) == hops.end()) hops.push_back(std::move(*hop));
    }
    if (hops.empty()) hops.push_back(direct);
    return hops;
}

Result<void> reach(const std::vector<Hop>& hops, const Connect& connect) {
    std::string last_error = "no address";
    for (const auto& hop : hops) {
        auto reached = connect(hop.host, hop.port);
        if (reached) return success();
        last_error = hop.proxy.empty() ? reached.error() : "proxy " + hop.proxy + ": " + reached.error();
    }
    return Error{last_error};
}

std::vector<std::string> proxies_from_windows_list(std::string_view list, std::string_view url_scheme) {
    const std::string wanted = ascii_lower(url_scheme);
    std::vector<std::string> scheme_specific;
    std::vector<std::string> general;
    for_each_entry(list, ";", [&](std::string_view entry) {
        std::string applies_to;
        if (const size_t eq = entry.find('='); eq != std::string_view::npos) {
            applies_to = ascii_lower(entry.substr(0, eq));
            entry.remove_prefix(eq + 1);
        }
        if (entry.empty()) return;
        std::string server(entry);
        // A PAC script's "DIRECT" may reach the list as an entry of its own.
        if (ascii_lower(server) == "direct") {
            general.emplace_back(kDirect);
            return;
        }
        if (applies_to == "socks") {
            if (server.find("://") == std::string::npos) server = "socks4://" + server;
            general.push_back(std::move(server));
            return;
        }
        if (!applies_to.empty() && applies_to != wanted) return;
        if (server.find("://") == std::string::npos) server = "http://" + server;
        (applies_to.empty() ? general : scheme_specific).push_back(std::move(server));
    });
    // A proxy named for the URL's own scheme is the one the engine uses; the others only stand in.
    scheme_specific.insert(scheme_specific.end(), general.begin(), general.end());
    if (scheme_specific.empty()) scheme_specific.emplace_back(kDirect);
    return scheme_specific;
}

bool bypasses_proxy(std::string_view bypass_list, std::string_view host_text) {
    const std::string host = ascii_lower(host_text);
    if (is_loopback(host)) return true;
    bool bypassed = false;
    for_each_entry(bypass_list, ";,", [&](std::string_view entry) {
        std::string pattern = ascii_lower(entry);
        if (pattern == "<local>") {
            bypassed = bypassed || (host.find('.') == std::string::npos && host.find(':') == std::string::npos);
            return;
        }
        if (const size_t scheme = pattern.find("://"); scheme != std::string::npos) pattern.erase(0, scheme + 3);
        // A port after the host; an IPv6 literal keeps the colons inside its brackets.
        if (pattern.starts_with('[')) {
            if (const size_t close = pattern.find(']'); close != std::string::npos) pattern.erase(close + 1);
        } else if (const size_t colon = pattern.find(':'); colon != std::string::npos && pattern.rfind(':') == colon) {
            pattern.erase(colon);
        }
        // Both sides are in lower case already.
        bypassed = bypassed || glob_match(pattern, host);
    });
    return bypassed;
}

}  // namespace dravlen::fw::net
