#pragma once
// The launcher badge of desktops that follow the LauncherEntry D-Bus protocol (docks, panels):
// an "Update" signal on the session bus naming the application's desktop entry.

#include <cstdint>
#include <optional>
#include <string>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::gtk {

// Shows `count` on the launcher entry as a passive badge, or clears it (nullopt). Never the
// "urgent" mark: docks render that as a request for attention (bouncing, flashing), which an
// unread count is not.
Result<void> send_launcher_update(const std::string& app_id, std::optional<uint32_t> count);

}  // namespace dravlen::fw::gtk
