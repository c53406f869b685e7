#pragma once
// Hands addresses to the desktop's default handlers. Pages reach it through "opener:open_url",
// limited to the URL scope their capabilities grant; the navigation rule and the program's own code
// call open_on_desktop(). Whichever way an address comes, open_on_desktop() is where it leaves, so
// the rule on what may leave is kept in one place and no backend needs one of its own.

#include <string_view>

#include "framework/core/app/facility.hpp"

namespace dravlen::fw {

class Platform;

class OpenerFacility final : public Facility {
public:
    std::string_view name() const override { return "opener"; }
    void register_commands(CommandRouter& router) override;
};

// Does the address fall inside one of the scope's patterns ("https://*", "mailto:*", ...)?
bool url_in_scope(const std::string& url, const std::vector<std::string>& scope);

// Hands `url` to the desktop, in its parsed and serialised form, when it is a web, mail or phone
// address; refuses anything else (a file, a script, a scheme that starts a program) without asking
// the platform.
Result<void> open_on_desktop(Platform& platform, std::string_view url);

}  // namespace dravlen::fw
