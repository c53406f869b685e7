#pragma once
// CSP hash source expressions. The build records them for its scripts and the tests recompute them.

#include <span>
#include <string>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

// "'sha256-<standard base64 of the SHA-256 of bytes>'": 53 characters.
Result<std::string> csp_sha256_source(std::span<const unsigned char> bytes);

// Standard base64 (with padding) of fresh random bytes, for 'nonce-…' sources.
Result<std::string> random_csp_nonce();

}  // namespace dravlen::fw
