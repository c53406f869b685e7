#pragma once
// The tray icon on Linux desktops: a StatusNotifierItem with a dbusmenu menu, falling back to an
// XEmbed status icon while no StatusNotifierWatcher is on the session bus.

#include <memory>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::gtk {

Result<std::unique_ptr<PlatformTray>> create_tray(const TraySpec& attrs, TraySink& sink);

}  // namespace dravlen::fw::gtk
