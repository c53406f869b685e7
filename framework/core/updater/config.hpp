#pragma once
// What the updater needs to know: where to ask, whom to trust, what is running now and which
// installer this platform takes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::updater {

// The installer kind Linux receives: a per-user self-extracting shell script, started as
// `/bin/sh <file> --update` (see README.md for why this and not an image).
inline constexpr const char* kLinuxInstallerKind = "run";
// The installer kind Windows receives: a per-user NSIS installer, started as `<file> /S /UPDATE`.
inline constexpr const char* kNsisInstallerKind = "nsis";

// The file a `run` installer lays down beside the program it installs for one user. Only such a
// copy may replace itself with a release of that kind: a copy from the system's package manager
// would otherwise install a per-user copy that shadows it, and the package manager would no
// longer update that user.
inline constexpr const char* kPerUserInstallMarker = "installed-per-user";

// The running system's name as release manifests spell it ("linux", "windows").
std::string native_os();
// The installer kind a system's releases come as; empty for a system without one.
std::string installer_kind_for(std::string_view os);

struct Config {
    std::string endpoint;         // release manifest URL, https unless allow_http
    std::string pubkey_b64;       // base64 of a minisign public-key file
    std::string current_version;  // semantic version of the running program
    std::string release_name;     // first word of a release signature's trusted comment
    std::string os = native_os();
#if defined(__aarch64__)
    std::string arch = "aarch64";
#else
    std::string arch = "x86_64";
#endif
    std::string installer_kind = installer_kind_for(os);
    bool allow_http = false;    // test builds only
    std::string extra_ca_file;  // test builds only: a CA bundle trusted besides the system's
    std::string user_agent;

    // Where the private download folder is made; empty means $TMPDIR, else /tmp.
    std::string temp_root;
    // The start of that folder's name (a random part follows), so a user who finds one in the
    // temporary folder can tell whose it is.
    std::string temp_prefix = "update-";
    // The manifest is small by nature; a bigger body is refused before it is parsed.
    std::uint64_t max_manifest_bytes = 1024 * 1024;
    // Refuses an endless download before it fills the disk.
    std::uint64_t max_installer_bytes = 2ull * 1024 * 1024 * 1024;
    // No overall time limit (a slow line may take long), but a connection that delivers nothing
    // for this long is given up, so that a dead peer cannot hold the task for the whole run.
    std::chrono::seconds stall_timeout{120};
    std::chrono::seconds connect_timeout{60};
};

// "{os}-{arch}-{installer_kind}" and "{os}-{arch}": the manifest's platform keys, preferred first.
std::string platform_key(const Config& config);
std::string platform_fallback_key(const Config& config);

// Whether the program at `executable` updates itself with releases of `installer_kind`: an NSIS
// release replaces the per-user install it came from; a `run` release only a program beside the
// per-user marker.
bool updates_itself(std::string_view installer_kind, const std::filesystem::path& executable);

// The name the downloaded installer gets in its private folder: Windows starts programs by their
// ".exe" name, and the script keeps its own kind as extension.
std::string installer_file_name(std::string_view installer_kind);

// How an installer of this kind is started in its update mode (silent, waits for this program to
// end, replaces it and starts the new version); an error for a kind this updater cannot start.
Result<std::vector<std::string>> update_command(std::string_view installer_kind, const std::filesystem::path& file);

}  // namespace dravlen::fw::updater
