#pragma once
// Capabilities: which pages (window label glob, local assets or remote URL patterns) may call which
// commands. Parsed from the JSON capability files and from run-time registrations.

#include <string>
#include <string_view>
#include <vector>

#include "framework/core/base/result.hpp"
#include "framework/core/base/text.hpp"  // glob_match, for the window-label and URL patterns

namespace dravlen::fw {

struct Capability {
    std::string identifier;
    std::string description;
    bool local = true;
    std::vector<std::string> windows;      // glob patterns over window labels
    std::vector<std::string> remote_urls;  // URL patterns of remote pages
    std::vector<std::string> permissions;
};

// Parses one capability document. Unknown members are ignored ("$schema" is for editors).
Result<Capability> parse_capability(std::string_view json_text);

}  // namespace dravlen::fw
