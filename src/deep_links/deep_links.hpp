#pragma once
// Links of the program's own scheme. The shell checks only the "dravlen://" prefix; what a link
// means is the hosted workbench's business.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravlen::fw {
class App;
}

namespace dravlen::shell {

// True for a link text (in its serialised form) that begins with "dravlen://".
bool accepted_link(std::string_view text);

// First accepted link among link texts, or none.
std::optional<std::string> first_accepted(const std::vector<std::string>& links);

// Startup: keep the link the process was started with as the pending one (no event: no page yet),
// register the scheme, subscribe handle_deep_links. Failures are ignored.
void take_over_deep_links(fw::App& app);

// Subscriber of opened links: payload is a JSON array of URL strings.
void handle_deep_links(fw::App& app, std::string_view payload);

// True when a later launch's command line brings a link that handle_deep_links takes, and so
// brings the window forward itself.
bool later_launch_brings_link(fw::App& app, const std::vector<std::string>& args);

}  // namespace dravlen::shell
