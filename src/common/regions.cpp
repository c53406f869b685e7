#include "src/common/regions.hpp"

#include <dravlen/build_config.hpp>

#include "framework/core/base/text.hpp"

namespace dravlen::shell {

std::string normalise_region_url(std::string_view url) {
    std::string_view trimmed = fw::trim_unicode_whitespace(url);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    return std::string(trimmed);
}

std::vector<Region> region_list() {
    std::vector<Region> out;
    for (const auto& r : build::kRegions) out.push_back({std::string(r.id), normalise_region_url(r.url)});
    return out;
}

nlohmann::ordered_json to_json(const Region& region) {
    nlohmann::ordered_json out;
    out["id"] = region.id;
    out["url"] = region.url;
    return out;
}

}  // namespace dravlen::shell
