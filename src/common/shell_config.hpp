#pragma once
// What get_shell_config answers: built anew for every call, never stored.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/common/regions.hpp"

namespace dravlen::shell {

struct ShellConfig {
    std::vector<Region> regions;
    std::optional<std::string> region;
    std::optional<std::string> default_region;  // the shell defines no default: always empty
    std::string version;
    bool zh = false;
};

// Members in the fixed order regions, region, default_region, version, zh.
nlohmann::ordered_json to_json(const ShellConfig& config);

}  // namespace dravlen::shell
