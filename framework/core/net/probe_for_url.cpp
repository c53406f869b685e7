#include "framework/core/net/proxy_route.hpp"
#include "framework/core/net/system_proxy.hpp"
#include "framework/core/net/tcp_probe.hpp"

namespace dravlen::fw::net {

Result<void> probe_for_url(const std::string& url, const std::string& host, uint16_t port,
                           std::chrono::milliseconds per_address_limit) {
    auto proxies = system_proxies_for(url);
    const auto hops = hops_for(proxies ? *proxies : std::vector<std::string>{}, host, port);
    return reach(
        hops, [per_address_limit](const std::string& to, uint16_t at) { return probe_tcp(to, at, per_address_limit); });
}

}  // namespace dravlen::fw::net
