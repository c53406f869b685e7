#pragma once
// The updater's GET with WinHTTP, with the way it finds its proxy made a choice, so that tests can
// take the older systems' way on a system that has the newer one.

#include "framework/core/updater/http_client.hpp"

namespace dravlen::fw::os::win32 {

enum class ProxyChoice {
    // The system's own per-request choice (automatic proxy, Windows 8.1 and later); where the
    // system does not have it, the user's Internet Options as below.
    System,
    // The proxy the user's Internet Options name for the URL (detection, PAC file, fixed proxy and
    // its bypass list), looked up by us and set on each request.
    UserSettings,
};

Result<updater::http::Response> winhttp_get(ProxyChoice choice, const std::string& url, std::string_view accept,
                                            const updater::http::Options& options, std::uint64_t max_body_bytes,
                                            const updater::http::BodySink& sink);

}  // namespace dravlen::fw::os::win32
