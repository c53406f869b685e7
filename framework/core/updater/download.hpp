#pragma once
// Download of an installer straight into a private file, and its signature check.

#include <cstdint>

#include "framework/core/base/result.hpp"
#include "framework/core/updater/config.hpp"
#include "framework/core/updater/manifest.hpp"
#include "framework/core/updater/private_dir.hpp"

namespace dravlen::fw::updater {

// A legacy signature covers the whole file and pure Ed25519 cannot be checked piecewise, so such a
// file is read back into memory to verify it; this caps what that may cost. Prehashed signatures
// (what minisign makes by default) have no such limit.
inline constexpr std::uint64_t kLegacySignatureMaxBytes = 32ull * 1024 * 1024;

// Streams the release's installer to a fresh private folder while hashing it, then verifies the
// signature. Any failure removes the folder; only a verified file is ever answered.
Result<VerifiedInstaller> download_and_verify(const Config& config, const Release& release);

}  // namespace dravlen::fw::updater
