#pragma once
// The launcher badge of desktops that follow the LauncherEntry D-Bus protocol (docks, panels):
// an "Update" signal on the session bus naming the application's desktop entry.

#include <cstdint>
#include <optional>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::gtk {

// Marks the launcher entry as wanting attention, or clears the mark.
Result<void> send_launcher_update(bool attention);

}  // namespace dravlen::fw::gtk
