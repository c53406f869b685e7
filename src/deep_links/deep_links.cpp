#include "src/deep_links/deep_links.hpp"

#include <nlohmann/json.hpp>

#include "framework/core/app/app.hpp"
#include "framework/core/facilities/deep_link.hpp"
#include "framework/core/url/url.hpp"
#include "src/common/shell_state.hpp"
#include "src/window/main_window.hpp"

namespace dravlen::shell {
namespace {

constexpr std::string_view kPrefix = "dravlen://";

void store_pending(fw::App& app, const std::string& link) {
    auto state = app.state().get<ShellState>();
    if (!state) return;
    std::lock_guard lock(state->pending_deep_link_lock);
    state->pending_deep_link = link;
}

std::vector<std::string> hrefs(const std::vector<fw::url::Url>& links) {
    std::vector<std::string> texts;
    for (const auto& u : links) texts.push_back(u.href());
    return texts;
}

}  // namespace

bool accepted_link(std::string_view text) {
    return text.size() >= kPrefix.size() && text.substr(0, kPrefix.size()) == kPrefix;
}

std::optional<std::string> first_accepted(const std::vector<std::string>& links) {
    for (const auto& l : links) {
        if (accepted_link(l)) return l;
    }
    return std::nullopt;
}

void take_over_deep_links(fw::App& app) {
    auto* links = app.facility<fw::DeepLinkFacility>();
    if (links == nullptr) return;
    if (auto started = links->current_links(); started.ok()) {
        if (auto link = first_accepted(hrefs(*started))) store_pending(app, *link);
    }
    (void)links->register_schemes(app);
    links->subscribe([&app](const std::string& payload) { handle_deep_links(app, payload); });
}

void handle_deep_links(fw::App& app, std::string_view payload) {
    auto doc = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_array()) return;
    std::vector<std::string> texts;
    for (const auto& element : doc) {
        if (!element.is_string()) return;
        auto parsed = fw::url::parse(element.get<std::string>());
        if (!parsed) return;
        texts.push_back(parsed->href());
    }
    auto link = first_accepted(texts);
    if (!link) return;
    store_pending(app, *link);
    show_main_window(app);
    app.emit("desktop://deep-link", *link);
}

bool later_launch_brings_link(fw::App& app, const std::vector<std::string>& args) {
    auto* links = app.facility<fw::DeepLinkFacility>();
    return links != nullptr && first_accepted(hrefs(links->links_in(args))).has_value();
}

}  // namespace dravlen::shell
