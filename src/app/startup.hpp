#pragma once
// Runs once, on the main thread, when the event loop is ready: settings, shell state, region
// capabilities, deep links, the main window, the tray, the update task. Only the capabilities, the
// window and the tray can fail it; the rest fails silently.

#include <string>
#include <vector>

#include "framework/core/base/result.hpp"
#include "src/commands/workbench.hpp"

namespace dravlen::fw {
class App;
}

namespace dravlen::shell {

// "--autostart" as a whole, case-sensitive argument anywhere on the command line.
bool started_at_login(const std::vector<std::string>& args);

// `probe` is the workbench probe the start makes of its own before the window exists.
fw::Result<void> startup(fw::App& app, const WorkbenchProbe& probe);

}  // namespace dravlen::shell
