#include "framework/core/updater/updater.hpp"

#include <string>
#include <vector>

#include "framework/core/semver/version.hpp"
#include "framework/core/updater/http_client.hpp"
#include "framework/core/updater/launcher.hpp"
#include "framework/core/updater/transport.hpp"

namespace dravlen::fw::updater {

Result<std::optional<Release>> check(const Config& config) {
    auto current = semver::Version::parse(config.current_version);
    if (!current) return Error{current.error()};
    if (auto allowed = check_scheme(config.endpoint, config); !allowed) return Error{allowed.error()};

    std::string body;
    const auto sink = [&body](std::span<const std::uint8_t> bytes) {
        body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    };
    auto response = http::get(config.endpoint, "application/json", http_options(config),
                              config.max_manifest_bytes, sink);
    if (!response) return Error{response.error()};
    if (response->status == 204) return std::optional<Release>{};
    if (response->status < 200 || response->status > 299) {
        return make_error("Update check failed with status: " + std::to_string(response->status));
    }
    return evaluate_manifest(body, *current, PlatformKeys{platform_key(config), platform_fallback_key(config)});
}

Result<void> install(VerifiedInstaller installer, const Config& config, const InstallHooks& hooks) {
    auto argv = update_command(config.installer_kind, installer.file);
    if (!argv) return Error{argv.error()};
    if (hooks.before_start) hooks.before_start();
    if (auto started = start_detached(*argv, installer.dir.path()); !started) {
        if (hooks.start_failed) hooks.start_failed();
        return started;
    }
    installer.dir.keep();  // the running installer owns its folder now
    return success();
}

Result<UpdateOutcome> update_once(const Config& config, const InstallHooks& hooks) {
    auto release = check(config);
    if (!release) return Error{release.error()};
    if (!release->has_value()) return UpdateOutcome::NoUpdate;
    auto installer = download_and_verify(config, **release);
    if (!installer) return Error{installer.error()};
    if (auto installed = install(std::move(*installer), config, hooks); !installed) return Error{installed.error()};
    return UpdateOutcome::InstallerStarted;
}

void run_update_task(const Config& config, std::function<void(int)> exit_process, const InstallHooks& hooks) noexcept {
    try {
        auto outcome = update_once(config, hooks);
        if (outcome && *outcome == UpdateOutcome::InstallerStarted && exit_process) exit_process(0);
    } catch (...) {
        // Silent by design: an update that cannot happen now is tried again at the next launch.
    }
}

}  // namespace dravlen::fw::updater
