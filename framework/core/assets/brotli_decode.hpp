#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

// Decompresses a brotli stream whose decompressed length is known in advance. A stream that is
// damaged, truncated or of another length is an error.
Result<std::string> brotli_decode(std::span<const unsigned char> compressed, std::size_t expected_size);

}  // namespace dravlen::fw
