#include <gio/gio.h>

#include "framework/core/net/system_proxy.hpp"

namespace dravlen::fw::net {

// GIO's default resolver is whichever module the system installed: the desktop's settings (GNOME's
// resolver, PAC files through its D-Bus helper) or libproxy (desktop settings, PAC, environment);
// without a module, GIO's own answers direct. The web engine asks the same resolver.
Result<std::vector<std::string>> system_proxies_for(const std::string& url) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (resolver == nullptr) return std::vector<std::string>{"direct://"};
    GError* error = nullptr;
    gchar** found = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
    if (found == nullptr) {
        std::string text = error != nullptr ? error->message : "the proxy lookup failed";
        g_clear_error(&error);
        return make_error("proxy lookup for " + url + ": " + text);
    }
    std::vector<std::string> proxies;
    for (gchar** entry = found; *entry != nullptr; ++entry) proxies.emplace_back(*entry);
    g_strfreev(found);
    return proxies;
}

}  // namespace dravlen::fw::net
