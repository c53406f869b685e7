#pragma once
// What the updater needs to know: where to ask, whom to trust, what is running now and which
// installer this platform takes.

#include <chrono>
#include <cstdint>
#include <string>

namespace dravlen::fw::updater {

// The installer kind this build receives on Linux: a per-user self-extracting shell script, started
// as `/bin/sh <file> --update` (see README.md for why this and not an image).
inline constexpr const char* kLinuxInstallerKind = "run";

struct Config {
    std::string endpoint;         // release manifest URL, https unless allow_http
    std::string pubkey_b64;       // base64 of a minisign public-key file
    std::string current_version;  // semantic version of the running program
    std::string release_name;     // first word of a release signature's trusted comment
    std::string os = "linux";
#if defined(__aarch64__)
    std::string arch = "aarch64";
#else
    std::string arch = "x86_64";
#endif
    std::string installer_kind = kLinuxInstallerKind;
    bool allow_http = false;     // test builds only
    std::string extra_ca_file;   // test builds only: a CA bundle trusted besides the system's
    std::string user_agent;

    // Where the private download folder is made; empty means $TMPDIR, else /tmp.
    std::string temp_root;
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

}  // namespace dravlen::fw::updater
