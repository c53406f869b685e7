#pragma once
// The release manifest's rules: which entry applies to this platform and whether it is newer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/base/result.hpp"
#include "framework/core/semver/version.hpp"

namespace dravlen::fw::updater {

struct Release {
    std::string version;    // as the manifest wrote it
    std::string url;        // where the installer is
    std::string signature;  // base64 of its minisign signature file
    std::string notes;      // read, not shown
    std::string pub_date;   // read, not used
    // The platform keys the signature may name: the key of the chosen "platforms" entry, or both of
    // this program's keys when the manifest has one entry for every platform at its top level.
    std::vector<std::string> platform_keys;
};

struct PlatformKeys {
    std::string preferred;  // "{os}-{arch}-{installer}"
    std::string fallback;   // "{os}-{arch}"
};

// Reads a manifest body. Answers the release when its version ranks above `current`, nothing when
// it does not (equal or older: no downgrades), and an error when the body is not a manifest or has
// no entry for this platform.
Result<std::optional<Release>> evaluate_manifest(std::string_view body, const semver::Version& current,
                                                 const PlatformKeys& keys);

// The manifest itself is not signed, so whoever serves it could name an old, validly signed
// installer as a newer version. The release's signed trusted comment therefore states what it is,
// "{release_name} {version} {platform key}" (e.g. "dravlen 1.0.1 linux-x86_64-run"), and it must
// say exactly the manifest's version and one of the release's platform keys. Call it only with a
// trusted comment whose global signature has been verified.
Result<void> check_release_binding(std::string_view trusted_comment, std::string_view release_name,
                                   const Release& release);

}  // namespace dravlen::fw::updater
