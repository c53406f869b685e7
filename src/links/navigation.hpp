#pragma once
// What the main window may show: the program's own pages and the regions' workbenches. Everything
// else a page tries to open leaves for the desktop's handlers, and no second window ever opens.

#include <string>
#include <vector>

#include "framework/core/url/url.hpp"
#include "src/core/regions.hpp"

namespace dravlen::fw {
class Platform;
}

namespace dravlen::shell {

// One serialised origin per region whose address parses.
std::vector<std::string> region_origins(const std::vector<Region>& regions);

// Schemes the shell hands to the desktop: web, mail and phone.
bool is_external_scheme(const std::string& scheme);

// True lets the navigation load; a blocked web, mail or phone address goes to `platform.open_url`.
bool allow_navigation(fw::Platform& platform, const std::vector<std::string>& origins, const fw::url::Url& target);

// Always false; web, mail and phone addresses go to the desktop instead.
bool allow_new_window(fw::Platform& platform, const fw::url::Url& target);

}  // namespace dravlen::shell
