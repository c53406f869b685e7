#pragma once
// The updater's one HTTP operation: a GET whose body is handed over piece by piece, so that neither
// the manifest nor the installer is ever held whole by this layer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::updater::http {

struct Options {
    bool allow_http = false;    // otherwise only https, for the request and every redirect
    std::string extra_ca_file;  // trusted besides the system store
    std::chrono::seconds stall_timeout{120};
    std::chrono::seconds connect_timeout{60};
    std::string user_agent;  // empty: the requests name no agent
    // Where a client that does not ask the system itself sends the request: empty for the
    // client's own default (the proxy variables of the environment), "direct://" for no proxy,
    // else the proxy as "scheme://host:port". The Windows client always follows the system.
    std::string proxy;
    // The proxy's "user:password", percent-encoded as in a URI; empty for none. Only with `proxy`.
    std::string proxy_credentials;
};

// Takes the next piece of a 2xx body; answers false to abandon the transfer.
using BodySink = std::function<bool(std::span<const std::uint8_t>)>;

struct Response {
    long status = 0;
    std::uint64_t body_bytes = 0;  // handed to the sink
};

// GET `url` with "Accept: `accept`", following redirects. The sink sees the body only when the final
// status is 2xx; for any other status the body is not read and the status is answered. Errors:
// transport and TLS failures, a refused scheme, a body cut short of its Content-Length, a body over
// `max_body_bytes`, and a sink that gave up.
Result<Response> get(const std::string& url, std::string_view accept, const Options& options,
                     std::uint64_t max_body_bytes, const BodySink& sink);

}  // namespace dravlen::fw::updater::http
