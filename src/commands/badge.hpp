#pragma once
// The workbench's unread count, shown in the tray tooltip, the window title and a red dot on the
// task-bar entry. Nothing is stored: each call sets all three from its own count.

#include <cstdint>
#include <string>

#include "framework/core/bridge/router.hpp"

namespace dravlen::shell {

// "0".."99", then "99+".
std::string badge_label(uint32_t count);
// "3 unread": what the tooltip says after the product name, and what a screen reader says for the
// dot on the task-bar button.
std::string badge_unread(uint32_t count, bool zh);
std::string badge_tooltip(uint32_t count, bool zh);
std::string badge_title(uint32_t count);

fw::Result<fw::Json> set_badge(fw::CommandContext& ctx);

}  // namespace dravlen::shell
