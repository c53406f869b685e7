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
    // The primary language subtag, not a prefix: "zha" is Zhuang. Separators cover BCP 47 tags and
    // POSIX locale names ("zh_CN.UTF-8", "zh@variant").
    const std::string& tag = preferred_languages.front();
    const auto end = tag.find_first_of("-_.@");
    return fw::ascii_lower(tag.substr(0, end)) == "zh";
}

bool is_zh(const fw::Platform& platform) { return is_zh(platform.preferred_languages()); }

}  // namespace dravlen::shell
