#pragma once
// Reachability test at the transport level: resolve, then connect to each address in turn with a
// per-address limit. Nothing is sent; the connection is closed as soon as it stands. Blocking:
// run it on the worker pool.

#include <chrono>
#include <cstdint>
#include <string>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::net {

// `host` is a host name or an address; IPv6 literals may keep their URL brackets.
Result<void> probe_tcp(const std::string& host, uint16_t port,
                       std::chrono::milliseconds per_address_limit = std::chrono::seconds(5));

// The same test for a connection to `url` (whose host and port are given) the way the web engine
// would make it: through the proxy the system names for the URL, when it names one, which then
// has to accept the connection; straight to the host otherwise, or when the system cannot say.
Result<void> probe_for_url(const std::string& url, const std::string& host, uint16_t port,
                           std::chrono::milliseconds per_address_limit = std::chrono::seconds(5));

}  // namespace dravlen::fw::net
