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

// How long after the start the program gives back what its start freed: by then the workbench has
// loaded on any usable network, or the offline view shows. GTK, the engine's user-interface side
// and the program leave about 1.5 MiB of free pages in the heap.
inline constexpr std::chrono::seconds kStartSettled{5};

// "--autostart" as a whole, case-sensitive argument anywhere on the command line.
bool started_at_login(const std::vector<std::string>& args);

// `probe` is the workbench probe the start makes of its own before the window exists.
fw::Result<void> startup(fw::App& app, const WorkbenchProbe& probe);

}  // namespace dravlen::shell
