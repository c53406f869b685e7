#pragma once
// What the main window may show: the program's own pages and the regions' workbenches. Everything
// else a page tries to open leaves for the desktop's handlers, and no second window ever opens.

#include <string>
#include <vector>

#include "framework/core/app/window.hpp"
#include "framework/core/url/url.hpp"
#include "src/common/regions.hpp"

namespace dravlen::fw {
class Platform;
}

namespace dravlen::shell {

// One serialised origin per region whose address parses.
std::vector<std::string> region_origins(const std::vector<Region>& regions);

// True when the window's top page may be `target`: a local page, a region's workbench, about:, or
// a blob made by one of those. Never a data: address, never a blob of any other origin.
bool shows_in_main_window(const std::vector<std::string>& origins, const fw::url::Url& target);

// The verdict on one navigation of any frame. A refused web, mail or phone address of the top
// page, or of a frame the engine could not name, goes to `fw::open_on_desktop`, but only when the
// user started it: a page must not launch the desktop's handlers on its own. A mail or phone
// address needs the user's click on the top page itself, not inside a frame.
fw::NavigationVerdict decide_navigation(fw::Platform& platform, const std::vector<std::string>& origins,
                                        const fw::Navigation& navigation);

// No window ever opens; a web, mail or phone address the user asked for (by the same rule as a
// navigation) goes to the desktop.
void decide_new_window(fw::Platform& platform, const fw::Navigation& navigation);

}  // namespace dravlen::shell
