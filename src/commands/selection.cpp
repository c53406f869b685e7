#include "src/commands/selection.hpp"

#include "framework/core/base/text.hpp"
#include "framework/core/platform/platform.hpp"

namespace dravlen::shell {

std::optional<Region> selected_region(ShellState& state) {
    auto regions = region_list();
    std::optional<std::string> stored;
    {
        std::lock_guard lock(state.prefs_lock);
        stored = state.prefs.region;
    }
    if (stored) {
        for (auto& r : regions) {
            if (r.id == *stored) return r;
        }
        return std::nullopt;
    }
    if (regions.size() == 1) return regions.front();
    return std::nullopt;
}

bool is_zh(const std::vector<std::string>& preferred_languages) {
    if (preferred_languages.empty()) return false;
    return fw::ascii_lower(preferred_languages.front()).rfind("zh", 0) == 0;
}

bool is_zh(const fw::Platform& platform) { return is_zh(platform.preferred_languages()); }

}  // namespace dravlen::shell
