#include "framework/core/facilities/opener.hpp"

#include <algorithm>

#include "framework/core/app/app.hpp"
#include "framework/core/base/desktop_schemes.hpp"
#include "framework/core/bridge/arguments.hpp"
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

Result<void> open_on_desktop(Platform& platform, std::string_view url) {
    // The desktop resolves the text it is given by its own rules, which are not the URL parser's:
    // only the serialised form of a parsed address goes out, so what was judged is what opens. (A
    // web address without a host does not parse at all.)
    auto parsed = url::parse(url);
    if (!parsed || !is_desktop_handler_scheme(parsed->scheme)) {
        return Error{"not a web, mail or phone address: " + std::string(url)};
    }
    return platform.open_url(parsed->href());
}

void OpenerFacility::register_commands(CommandRouter& router) {
    router.add_sync("opener:open_url", [](CommandContext& ctx) -> Result<Json> {
        auto target = arg_string(ctx.call, "url");
        if (!target) return Error{target.error()};
        if (!url_in_scope(*target, ctx.scope)) return Error{"the address is outside the opener's allowed scope"};
        if (auto opened = open_on_desktop(ctx.app.platform(), *target); !opened) return Error{opened.error()};
        return Json(nullptr);
    });
}

}  // namespace dravlen::fw
