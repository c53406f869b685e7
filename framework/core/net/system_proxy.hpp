#pragma once
// The system's own answer to "which proxies serve this URL": the desktop's or the user's proxy
// settings, a PAC file or automatic detection, the environment, whatever the system's resolver
// consults. Blocking (a PAC file may have to be fetched and run): call it on the worker pool.

#include <string>
#include <vector>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::net {

// Proxy URIs in the order to try them, "direct://" for no proxy; hops_for (proxy_route.hpp) reads
// them. An error when the system could not answer.
Result<std::vector<std::string>> system_proxies_for(const std::string& url);

}  // namespace dravlen::fw::net
