#pragma once
// Replaces a file's content so that a crash or a full disk never leaves it empty or half written:
// the bytes go to a temporary file in the same folder, which is synced and renamed over the target.

#include <filesystem>
#include <string_view>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

// On failure the error text is the operating system's message and the old file is untouched.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; the error text is the operating system's message.
Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes = 16u << 20);

}  // namespace dravlen::fw
