#pragma once
// Hands addresses to the desktop's default handler. Pages reach it through "opener:open_url",
// limited to the URL scope their capabilities grant; the program's own code calls open() directly.

#include "framework/core/app/facility.hpp"

namespace dravlen::fw {

class OpenerFacility final : public Facility {
public:
    std::string_view name() const override { return "opener"; }
    void register_commands(CommandRouter& router) override;
};

// Does the address fall inside one of the scope's patterns ("https://*", "mailto:*", ...)?
bool url_in_scope(const std::string& url, const std::vector<std::string>& scope);

}  // namespace dravlen::fw
