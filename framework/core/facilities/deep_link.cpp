#include "framework/core/facilities/deep_link.hpp"

#include <algorithm>

#include "framework/core/app/app.hpp"
#include "framework/core/base/app_id.hpp"

namespace dravlen::fw {

Result<void> DeepLinkFacility::check_configuration() const {
    for (const auto& scheme : schemes_) {
        if (auto checked = check_own_link_scheme(scheme); !checked) return checked;
    }
    return success();
}

Result<void> DeepLinkFacility::initialize(App& app) {
    current_ = links_in(app.platform().process_args());
    return success();
}

std::vector<url::Url> DeepLinkFacility::links_in(const std::vector<std::string>& args) const {
    if (args.size() != 2) return {};
    auto parsed = url::parse(args[1]);
    if (!parsed || std::find(schemes_.begin(), schemes_.end(), parsed->scheme) == schemes_.end()) return {};
    return {*parsed};
}

Result<void> DeepLinkFacility::register_schemes(App& app) {
    for (const auto& scheme : schemes_) {
        if (auto done = app.platform().register_url_scheme(app.package().identifier, scheme); !done) return done;
    }
    return success();
}

void DeepLinkFacility::intake(const std::vector<std::string>& args) {
    auto links = links_in(args);
    if (links.empty()) return;
    current_ = links;
    Json payload = Json::array();
    for (const auto& link : links) payload.push_back(link.href());
    std::string text = payload.dump();
    for (const auto& s : subscribers_) s(text);
}

}  // namespace dravlen::fw
