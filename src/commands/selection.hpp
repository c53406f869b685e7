#pragma once
// Helpers several commands and the tray share.

#include <optional>
#include <string>
#include <vector>

#include "src/common/regions.hpp"
#include "src/common/shell_state.hpp"

namespace dravlen::fw {
class Platform;
}

namespace dravlen::shell {

// The stored choice when the list has it; else the only region of a one-region list; else none.
// A stored id the list lacks yields none: it is not silently replaced by another region.
std::optional<Region> selected_region(ShellState& state);

// True when the primary language subtag of the user's first preferred UI language is "zh" (any
// Chinese variant), compared without regard to case.
bool is_zh(const std::vector<std::string>& preferred_languages);
bool is_zh(const fw::Platform& platform);

}  // namespace dravlen::shell
