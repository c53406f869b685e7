#pragma once
// Puts the desktop application together from the framework: facilities in their fixed order, the
// command handler, the window-event listener and the startup hook; then runs it.

#include <memory>
#include <optional>
#include <string>

#include "framework/core/app/app.hpp"
#include "framework/core/updater/config.hpp"
#include "src/commands/workbench.hpp"

namespace dravlen::shell {

// The build-time context: identity, local assets with their policy, enabled capabilities.
fw::AppContext build_context();

// The build-time update configuration: endpoint, trusted key, running version, release name.
fw::updater::Config update_config();

struct AssembleOptions {
    // Where the update task looks; the build's own configuration when empty. Tests point it at
    // loopback servers (or at nothing reachable).
    std::optional<fw::updater::Config> updater;
    // How the start probes the workbench before the local page asks; the system's own TCP probe
    // when empty.
    WorkbenchProbe probe;
};

// Builds the application on `platform`; the error text is the one the program prints.
fw::Result<std::unique_ptr<fw::App>> assemble(fw::Platform& platform, AssembleOptions options = {});

// The message printed when the application cannot be built.
std::string build_failure_message(const std::string& error);

// What each system's entry does once its platform exists: builds the shell on it, runs it and ends
// the process with the shell's exit code (101 when it cannot be built).
[[noreturn]] void run_and_exit(fw::Platform& platform);

}  // namespace dravlen::shell
