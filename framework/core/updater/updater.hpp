#pragma once
// The self-update: check the release manifest, download and verify the installer, start it.
//
// The shell calls `run_update_task` once per launch, at the end of startup, on a worker thread:
//
//     app.spawn_blocking([&app, config = the_programs_update_config] {
//         updater::run_update_task(config, [&app](int code) { app.exit(code); },
//                                  {.before_start = release_instance, .start_failed = reclaim_instance});
//     });
//
// Nobody waits for it. It never reports anything; when an installer has been started it calls
// `exit_process(0)` from that worker thread, which must end the process (the installer takes over).

#include <functional>
#include <optional>

#include "framework/core/base/result.hpp"
#include "framework/core/updater/config.hpp"
#include "framework/core/updater/download.hpp"
#include "framework/core/updater/manifest.hpp"
#include "framework/core/updater/private_dir.hpp"

namespace dravlen::fw::updater {

// GET the endpoint as JSON: 204 is no update, another 2xx is a manifest evaluated against the
// current version, any other status or transport failure is an error.
Result<std::optional<Release>> check(const Config& config);

// The installer starts the new version at once, and that copy must find no running instance to
// hand over to: `before_start` runs right before the installer is started (the program releases
// its single instance there), `start_failed` when it could not be started after all.
struct InstallHooks {
    std::function<void()> before_start;
    std::function<void()> start_failed;
};

// Starts the verified installer detached, in the way its kind needs. On success the installer's
// folder is left for it; on failure the folder is removed and nothing runs.
Result<void> install(VerifiedInstaller installer, const Config& config, const InstallHooks& hooks = {});

enum class UpdateOutcome { NoUpdate, InstallerStarted };

// One whole attempt, with the reason when it fails. The task below discards the reason.
Result<UpdateOutcome> update_once(const Config& config, const InstallHooks& hooks = {});

// The silent background task: one attempt; after a started installer, `exit_process(0)`.
// Never throws, never prints, never waits for anything but the network.
void run_update_task(const Config& config, std::function<void(int)> exit_process, const InstallHooks& hooks = {}) noexcept;

}  // namespace dravlen::fw::updater
