#pragma once
// Runs once, on the main thread, when the event loop is ready: settings, shell state, region
// capabilities, deep links, the main window, the tray, the update task. Only the capabilities, the
// window and the tray can fail it; the rest fails silently.

#include <chrono>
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

// `probe` is the workbench probe the start makes of its own before the window exists; the
// window's first load waits at most `probe_wait` for its answer.
fw::Result<void> startup(fw::App& app, const WorkbenchProbe& probe, std::chrono::milliseconds probe_wait);

}  // namespace dravlen::shell
