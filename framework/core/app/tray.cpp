/*
 * Attaching registers this object as the platform icon's event sink; later events reach the
 * program's handlers with the App, or are dropped when none is set.
 */
#include "framework/core/app/tray.hpp"

#include "framework/core/app/app.hpp"

namespace dravlen::fw {

Result<void> Tray::attach(Platform& platform) {
    auto created = platform.create_tray(options_.attrs, *this);
    if (!created) return Error{created.error()};
    // Null until here, so set_tooltip may only be called after a successful attach.
    platform_ = std::move(*created);
    return success();
}

void Tray::on_menu_item(const std::string& id) {
    if (options_.on_menu_item) options_.on_menu_item(app_, id);
}

void Tray::on_tray_event(const TrayEvent& event) {
    if (options_.on_tray_event) options_.on_tray_event(app_, event);
}

}  // namespace dravlen::fw
