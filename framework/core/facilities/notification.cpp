#include "framework/core/facilities/notification.hpp"

#include "framework/core/app/app.hpp"
#include "framework/core/bridge/arguments.hpp"

namespace dravlen::fw {

void NotificationFacility::register_commands(CommandRouter& router) {
    router.add_sync("notification:is_permission_granted", [](CommandContext&) -> Result<Json> { return Json(true); });
    router.add_sync("notification:request_permission", [](CommandContext&) -> Result<Json> { return Json("granted"); });
    router.add_sync("notification:notify", [](CommandContext& ctx) -> Result<Json> {
        auto title = arg_string(ctx.call, "title");
        if (!title) return Error{title.error()};
        std::string body;
        if (auto b = ctx.call.args.find("body"); b != ctx.call.args.end() && b->is_string()) body = b->get<std::string>();
        if (auto shown = ctx.app.platform().show_notification(*title, body); !shown) return Error{shown.error()};
        return Json(nullptr);
    });
}

}  // namespace dravlen::fw
