#include "framework/core/facilities/os_info.hpp"

#include "framework/core/app/app.hpp"
#include "framework/core/facilities/os_facts.hpp"

namespace dravlen::fw {

void OsInfoFacility::register_commands(CommandRouter& router) {
    auto constant = [&](const char* command, const Json& value) {
        router.add_sync(command, [value](CommandContext&) -> Result<Json> { return value; });
    };
    const OsFacts facts = current_os_facts();
    constant("os:arch", facts.arch);
    constant("os:exe_extension", facts.exe_extension);
    constant("os:family", facts.family);
    constant("os:os_type", facts.os_type);
    constant("os:platform", facts.platform);
    constant("os:version", facts.version);
    router.add_sync("os:locale", [](CommandContext& ctx) -> Result<Json> {
        auto languages = ctx.app.platform().preferred_languages();
        if (languages.empty()) return Json(nullptr);
        return Json(languages.front());
    });
}

}  // namespace dravlen::fw
