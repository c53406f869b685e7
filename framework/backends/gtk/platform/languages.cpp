/*
 * Turns locale names into language tags in one pass, keeping the first of any that become equal.
 */
#include "framework/backends/gtk/platform/languages.hpp"

#include <algorithm>

namespace dravlen::fw::gtk {

std::vector<std::string> normalise_language_names(const std::vector<std::string>& locale_names) {
    std::vector<std::string> out;
    for (const std::string& name : locale_names) {
        std::string tag = name.substr(0, name.find_first_of(".@"));
        if (tag.empty() || tag == "C" || tag == "POSIX") continue;
        std::replace(tag.begin(), tag.end(), '_', '-');
        // Compared after the rewrite, so "pt_BR.UTF-8" and "pt_BR" yield a single "pt-BR".
        if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
    }
    return out;
}

}  // namespace dravlen::fw::gtk
