#include "src/navigation/region_capabilities.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "framework/core/capabilities/registry.hpp"

namespace dravlen::shell {

fw::Result<std::vector<std::string>> region_capability_copies(std::string_view remote_json,
                                                              const std::vector<Region>& regions) {
    auto remote = nlohmann::ordered_json::parse(remote_json, nullptr, /*allow_exceptions=*/false);
    if (remote.is_discarded()) return fw::Error{"capabilities/remote.json is not valid JSON"};

    std::vector<std::string> covered;
    if (remote.is_object()) {
        auto r = remote.find("remote");
        if (r != remote.end() && r->is_object()) {
            auto urls = r->find("urls");
            if (urls != r->end() && urls->is_array()) {
                for (const auto& u : *urls) {
                    if (u.is_string()) covered.push_back(normalise_region_url(u.get<std::string>()));
                }
            }
        }
    }

    std::vector<std::string> copies;
    for (const auto& region : regions) {
        if (std::find(covered.begin(), covered.end(), region.url) != covered.end()) continue;
        auto copy = remote;
        if (copy.is_object()) {
            copy.erase("$schema");
            copy["identifier"] = "remote-" + region.id;
            copy["remote"] = nlohmann::ordered_json{{"urls", nlohmann::ordered_json::array({region.url})}};
        }
        copies.push_back(copy.dump());
    }
    return copies;
}

fw::Result<void> add_region_capabilities(fw::CapabilityRegistry& registry, std::string_view remote_json,
                                         const std::vector<Region>& regions) {
    auto copies = region_capability_copies(remote_json, regions);
    if (!copies) return fw::Error{copies.error()};
    for (const auto& text : *copies) {
        if (auto added = registry.add_json(text); !added) return added;
    }
    return fw::success();
}

}  // namespace dravlen::shell
