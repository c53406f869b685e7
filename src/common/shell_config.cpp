#include "src/common/shell_config.hpp"

namespace dravlen::shell {

nlohmann::ordered_json to_json(const ShellConfig& config) {
    auto optional_text = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json regions = nlohmann::ordered_json::array();
    for (const auto& r : config.regions) regions.push_back(to_json(r));
    nlohmann::ordered_json out;
    out["regions"] = std::move(regions);
    out["region"] = optional_text(config.region);
    out["default_region"] = optional_text(config.default_region);
    out["version"] = config.version;
    out["zh"] = config.zh;
    return out;
}

}  // namespace dravlen::shell
