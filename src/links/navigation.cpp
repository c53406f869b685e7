#include "src/links/navigation.hpp"

#include <algorithm>

#include <dravlen/build_config.hpp>

#include "framework/core/platform/platform.hpp"

namespace dravlen::shell {

std::vector<std::string> region_origins(const std::vector<Region>& regions) {
    std::vector<std::string> out;
    for (const auto& r : regions) {
        if (auto parsed = fw::url::parse(r.url)) out.push_back(parsed->origin());
    }
    return out;
}

bool is_external_scheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool allow_navigation(fw::Platform& platform, const std::vector<std::string>& origins, const fw::url::Url& target) {
    const std::string& scheme = target.scheme;
    if (scheme == "blob" || scheme == "data" || scheme == "about" || scheme == build::kAssetScheme) return true;
    if (target.host && *target.host == build::kAssetHost) return true;
    std::string origin = target.origin();
    // An opaque origin serialises as "null" and must never match a region.
    if (origin != "null" && std::find(origins.begin(), origins.end(), origin) != origins.end()) return true;
    if (is_external_scheme(scheme)) (void)platform.open_url(target.href());
    return false;
}

bool allow_new_window(fw::Platform& platform, const fw::url::Url& target) {
    if (is_external_scheme(target.scheme)) (void)platform.open_url(target.href());
    return false;
}

}  // namespace dravlen::shell
