#include <sys/utsname.h>

#include "framework/core/app/app.hpp"
#include "framework/core/facilities/os_info.hpp"

namespace dravlen::fw {
namespace {


utsname system_name() {
    utsname u{};
    ::uname(&u);
    return u;
}

}  // namespace

void OsInfoFacility::register_commands(CommandRouter& router) {
    auto constant = [&](const char* command, Json value) {
        router.add_sync(command, [value](CommandContext&) -> Result<Json> { return value; });
    };
    std::string machine = system_name().machine;
    constant("os:arch", machine == "amd64" ? "x86_64" : machine);
    constant("os:exe_extension", "");
    constant("os:family", "unix");
    constant("os:os_type", "linux");
    constant("os:platform", "linux");
    constant("os:version", std::string(system_name().release));
    router.add_sync("os:locale", [](CommandContext& ctx) -> Result<Json> {
        auto languages = ctx.app.platform().preferred_languages();
        if (languages.empty()) return Json(nullptr);
        return Json(languages.front());
    });
}

}  // namespace dravlen::fw
