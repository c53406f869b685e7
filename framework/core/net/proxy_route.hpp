#pragma once
// Which way a connection to a host leaves this machine, once the system's proxy settings have been
// asked: straight to the host, or to a proxy that reaches it for us. The web engine follows the
// same settings, so a reachability test that ignored them would call a company network behind a
// proxy offline although every page loads. The operating systems only answer the question
// (system_proxy.hpp); what their answers mean is decided here, the same way on every system.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::net {

struct Hop {
    std::string host;  // as a URL writes it: IPv6 literals keep their brackets
    uint16_t port = 0;
    // Empty for a direct connection; otherwise the proxy as "scheme://host:port", its port always
    // written, so every client that is handed it picks the same port.
    std::string proxy;
    // The proxy's "user:password" as its URI wrote them (percent-encoded, so neither part holds a
    // ':' or '@' of its own); empty when it named none. Kept apart from `proxy`, which is handed to
    // other programs on their command line, where every user of the machine can read it.
    std::string credentials = {};

    bool operator==(const Hop&) const = default;
};

// The hops to try, in order, for a connection to `host`:`port`, given the proxies the system named
// for its URL ("direct://" standing for no proxy, as GIO writes it). Entries that no client here
// can use (an unknown scheme, no host, a port out of range, text that is not a URI) are passed
// over, as the engine passes over them; repeats are tried once. An answer with nothing usable in
// it, or no answer at all, means a direct connection: the settings are no better a guide than none.
std::vector<Hop> hops_for(const std::vector<std::string>& proxies, const std::string& host, uint16_t port);

// Tries `hops` in order with `connect` until one stands. When none does, the error names the
// failure of the last one, and the proxy it went to, so the text says where the way ended.
using Connect = std::function<Result<void>(const std::string& host, uint16_t port)>;
Result<void> reach(const std::vector<Hop>& hops, const Connect& connect);

// The proxies a WinHTTP or Internet Options list names for a URL of `url_scheme`, as URIs for
// hops_for. The list separates entries by ';' or white space; an entry is "[scheme=][scheme://]
// server[:port]" and one with "scheme=" applies only to that scheme of URL, except "socks=", which
// names a SOCKS (version 4) proxy for every scheme; "DIRECT" (a PAC answer's) stands for no proxy.
// An empty list means direct.
std::vector<std::string> proxies_from_windows_list(std::string_view list, std::string_view url_scheme);

// Whether an Internet Options bypass list exempts `host` from the proxy: entries separated by ';',
// ',' or white space, each a host pattern with '*' for any run of characters (a scheme or port
// written with it is ignored), compared without case; "<local>" stands for every name without a
// dot. Loopback names and addresses are never sent to a proxy, whatever the list says, as the
// engine never sends them.
bool bypasses_proxy(std::string_view bypass_list, std::string_view host);

}  // namespace dravlen::fw::net
