// Remote URL patterns, matched part by part. A glob over the whole address cannot tell the host
// from a query or a user name ("https://evil.example/?.dravlen.com/" ends like a subdomain), so the
// pattern and the page are both parsed with the URL parser and compared as scheme, host, port and
// path, each on its own.

#include <algorithm>
#include <optional>
#include <string>

#include "framework/core/capabilities/registry.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw {
namespace {

struct RemotePattern {
    std::string scheme;
    std::string host;            // the exact host, or the parent domain when `subdomains` is set
    bool subdomains = false;     // "*.example.com": any name below it, not the name itself
    std::optional<uint16_t> port;  // nullopt: the scheme's default port
    bool any_port = false;       // ":*"
    std::string path;            // "" covers every path; else exact, or a prefix ending in "/"
    bool path_prefix = false;    // "/app/*"
};

// The last label is a number: the host is an IPv4 address, which has no subdomains.
bool ends_in_number(std::string_view host) {
    const auto dot = host.rfind('.');
    const auto last = host.substr(dot == std::string_view::npos ? 0 : dot + 1);
    return !last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<RemotePattern> parse_pattern(std::string_view text) {
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    RemotePattern pattern;
    std::string rebuilt(text.substr(0, sep + 3));
    std::string_view rest = text.substr(sep + 3);
    if (rest.starts_with("*.")) {
        pattern.subdomains = true;
        rest.remove_prefix(2);
    }
    const auto authority_end = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view path = rest.substr(authority_end);
    if (authority.ends_with(":*")) {
        pattern.any_port = true;
        authority.remove_suffix(2);
    }
    if (path.ends_with("/*")) {
        pattern.path_prefix = true;
        path.remove_suffix(1);
    }
    rebuilt.append(authority).append(path);

    auto parsed = url::parse(rebuilt);
    if (!parsed || !parsed->special() || !parsed->host || parsed->host->empty()) return std::nullopt;
    // A pattern names a place, not a person or a page state: user names, queries and fragments in a
    // pattern are mistakes, and a '*' left anywhere else is a wildcard this matcher does not have.
    if (!parsed->username.empty() || !parsed->password.empty() || parsed->query || parsed->fragment) {
        return std::nullopt;
    }
    if (parsed->host->find('*') != std::string::npos || parsed->path.find('*') != std::string::npos) {
        return std::nullopt;
    }
    if (pattern.subdomains && (parsed->host->front() == '[' || ends_in_number(*parsed->host))) return std::nullopt;
    if (pattern.any_port && parsed->port) return std::nullopt;
    pattern.scheme = parsed->scheme;
    pattern.host = *parsed->host;
    pattern.port = parsed->port;
    if (pattern.path_prefix || parsed->path != "/") pattern.path = parsed->path;
    return pattern;
}

bool host_matches(const RemotePattern& pattern, const std::string& host) {
    if (!pattern.subdomains) return host == pattern.host;
    return host.size() > pattern.host.size() + 1 && host.ends_with(pattern.host) &&
           host[host.size() - pattern.host.size() - 1] == '.';
}

}  // namespace

bool remote_pattern_matches(std::string_view pattern_text, std::string_view page_url) {
    const auto pattern = parse_pattern(pattern_text);
    if (!pattern) return false;
    const auto page = url::parse(page_url);
    if (!page || !page->host || page->opaque_path) return false;
    if (page->scheme != pattern->scheme || !host_matches(*pattern, *page->host)) return false;
    if (!pattern->any_port && page->port != pattern->port) return false;
    if (pattern->path.empty()) return true;
    if (pattern->path_prefix) return page->path.starts_with(pattern->path);
    return page->path == pattern->path;
}

}  // namespace dravlen::fw
