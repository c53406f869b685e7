#pragma once
// The release manifest's rules: which entry applies to this platform and whether it is newer.

#include <optional>
#include <string>
#include <string_view>

#include "framework/core/base/result.hpp"
#include "framework/core/semver/version.hpp"

namespace dravlen::fw::updater {

struct Release {
    std::string version;    // as the manifest wrote it
    std::string url;        // where the installer is
    std::string signature;  // base64 of its minisign signature file
    std::string notes;      // read, not shown
    std::string pub_date;   // read, not used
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

}  // namespace dravlen::fw::updater
