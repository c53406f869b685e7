#include "src/navigation/navigation.hpp"

#include <algorithm>

#include <dravlen/build_config.hpp>

#include "framework/core/base/desktop_schemes.hpp"
#include "framework/core/facilities/opener.hpp"
#include "framework/core/platform/platform.hpp"
#include "framework/core/url/asset_origin.hpp"

namespace dravlen::shell {
namespace {

bool is_region_origin(const std::vector<std::string>& origins, const std::string& origin) {
    // An opaque origin serialises as "null" and must never match a region.
    return origin != "null" && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

// The program's own pages: the whole origin, never the scheme or the host alone. Where the assets
// are served on http, a scheme test would let every web page in, and a host test would let in
// whatever answers for that name on another scheme or port.
const fw::AssetOrigin& local_origin() {
    static const fw::AssetOrigin origin(std::string(build::kAssetScheme), std::string(build::kAssetHost));
    return origin;
}

// A blob address names the page that made it; only our own pages' blobs may become the top page,
// or a foreign frame could put a page of its making in the window with nothing to tell it apart.
bool is_own_blob(const std::vector<std::string>& origins, const fw::url::Url& blob) {
    if (local_origin().made_blob(blob)) return true;
    auto inner = fw::url::parse(blob.pathname());
    return inner && is_region_origin(origins, inner->origin());
}

// What a frame inside a page may load in place: the page's own business, as in any browser.
bool loads_in_frames(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "blob" || scheme == "data" || scheme == "about" ||
           scheme == build::kAssetScheme;
}

// Whether the desktop may be handed `navigation`'s address. The user must have started it. For a
// mail or phone address that is not enough: the engine also counts a click inside a foreign frame
// as the user's, and such a frame could launch the mail or phone program with text of its choosing
// each time the user clicks it. Those go out only after a click on the top page itself. A web
// address goes to the browser, which is where a clicked foreign link belongs whichever frame it
// was in.
bool user_asked_for(const fw::Navigation& navigation) {
    if (!navigation.user_gesture || !fw::is_desktop_handler_scheme(navigation.target.scheme)) return false;
    if (navigation.target.scheme == "http" || navigation.target.scheme == "https") return true;
    return navigation.take_top_page_activation();
}

}  // namespace

std::vector<std::string> region_origins(const std::vector<Region>& regions) {
    std::vector<std::string> out;
    for (const auto& r : regions) {
        if (auto parsed = fw::url::parse(r.url)) out.push_back(parsed->origin());
    }
    return out;
}

bool shows_in_main_window(const std::vector<std::string>& origins, const fw::url::Url& target) {
    if (target.scheme == "data") return false;
    if (target.scheme == "blob") return is_own_blob(origins, target);
    if (target.scheme == "about" || local_origin().holds(target)) return true;
    return is_region_origin(origins, target.origin());
}

fw::NavigationVerdict decide_navigation(fw::Platform& platform, const std::vector<std::string>& origins,
                                        const fw::Navigation& navigation) {
    const fw::url::Url& target = navigation.target;
    if (navigation.frame == fw::NavigationFrame::Sub) {
        // A frame never reaches the desktop's handlers: a foreign frame could otherwise open the
        // mail or phone program as often as it likes.
        return loads_in_frames(target.scheme) ? fw::NavigationVerdict::Load : fw::NavigationVerdict::Refuse;
    }
    if (shows_in_main_window(origins, target)) return fw::NavigationVerdict::Load;
    if (navigation.frame == fw::NavigationFrame::Unknown && loads_in_frames(target.scheme)) {
        return fw::NavigationVerdict::LoadInSubframeOnly;
    }
    if (user_asked_for(navigation)) (void)fw::open_on_desktop(platform, target.href());
    return fw::NavigationVerdict::Refuse;
}

void decide_new_window(fw::Platform& platform, const fw::Navigation& navigation) {
    if (user_asked_for(navigation)) (void)fw::open_on_desktop(platform, navigation.target.href());
}

}  // namespace dravlen::shell
