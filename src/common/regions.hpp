#pragma once
// The data regions the shell can connect to. The list is fixed when the program is built.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dravlen::shell {

struct Region {
    std::string id;
    std::string url;  // normalised workbench address
};

// Surrounding Unicode white space and every trailing "/" removed.
std::string normalise_region_url(std::string_view url);

std::vector<Region> region_list();

nlohmann::ordered_json to_json(const Region& region);

}  // namespace dravlen::shell
