// The URL serializer, the origin and the getters of the URL API.

#include "framework/core/url/internal.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw::url {

namespace {

// Built by appending: GCC 12 reports a false -Wrestrict on `"x" + std::string` at -O3.
std::string prefixed(char first, std::string_view rest) {
    std::string out;
    out.reserve(rest.size() + 1);
    out.push_back(first);
    out.append(rest);
    return out;
}

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::special() const { return detail::is_special_scheme(scheme); }

std::string Url::href() const {
    std::string out = protocol();
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += prefixed(':', password);
            out += '@';
        }
        out += *host;
        if (port) out += prefixed(':', std::to_string(*port));
    } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
        // Without this marker the first, empty segment would read back as an empty host.
        out += "/.";
    }
    out += path;
    if (query) out += prefixed('?', *query);
    if (fragment) out += prefixed('#', *fragment);
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        // A blob URL carries the origin of the page that made it, written as its path.
        auto inner = parse(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
        std::string out = scheme;
        out += "://";
        out += host.value_or("");
        if (port && port != default_port(scheme)) out += prefixed(':', std::to_string(*port));
        return out;
    }
    return "null";
}

std::string Url::protocol() const {
    std::string out = scheme;
    out.push_back(':');
    return out;
}

std::string Url::host_with_port() const {
    if (!host) return "";
    return port ? *host + prefixed(':', std::to_string(*port)) : *host;
}

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::pathname() const { return path; }

std::string Url::search() const { return query && !query->empty() ? prefixed('?', *query) : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? prefixed('#', *fragment) : std::string(); }

}  // namespace dravlen::fw::url
