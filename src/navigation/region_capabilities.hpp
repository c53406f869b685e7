#pragma once
// Every region whose workbench the built-in remote capability does not already name gets a copy of
// it ("remote-<id>") with that region's address as its only pattern.

#include <string_view>
#include <vector>

#include "framework/core/base/result.hpp"
#include "src/common/regions.hpp"

namespace dravlen::fw {
class CapabilityRegistry;
}

namespace dravlen::shell {

// The registration texts, one per region that needs a copy; exposed so the copies can be checked.
// A remote text that is not JSON is a defect of the build: the caller stops the program.
fw::Result<std::vector<std::string>> region_capability_copies(std::string_view remote_json,
                                                              const std::vector<Region>& regions);

fw::Result<void> add_region_capabilities(fw::CapabilityRegistry& registry, std::string_view remote_json,
                                         const std::vector<Region>& regions);

}  // namespace dravlen::shell
