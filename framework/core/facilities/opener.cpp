#include "framework/core/facilities/opener.hpp"

#include <algorithm>

#include "framework/core/app/app.hpp"
#include "framework/core/bridge/args.hpp"
#include "framework/core/capabilities/capability.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw {

bool url_in_scope(const std::string& url, const std::vector<std::string>& scope) {
    // Match the parsed, serialised form: "HTTPS://x" and "https://x" are one address, and a text
    // that does not parse opens nothing.
    auto parsed = url::parse(url);
    if (!parsed) return false;
    std::string href = parsed->href();
    return std::any_of(scope.begin(), scope.end(), [&](const std::string& p) { return glob_match(p, href); });
}

void OpenerFacility::register_commands(CommandRouter& router) {
    router.add_sync("opener:open_url", [](CommandContext& ctx) -> Result<Json> {
        auto target = arg_string(ctx.call, "url");
        if (!target) return Error{target.error()};
        if (!url_in_scope(*target, ctx.scope)) return Error{"the address is outside the opener's allowed scope"};
        auto parsed = url::parse(*target);
        if (auto opened = ctx.app.platform().open_url(parsed->href()); !opened) return Error{opened.error()};
        return Json(nullptr);
    });
}

}  // namespace dravlen::fw
