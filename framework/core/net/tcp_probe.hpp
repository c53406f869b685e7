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

}  // namespace dravlen::fw::net
