#pragma once
// Replaces a file's content so that a crash or a full disk never leaves it empty or half written:
// the bytes go to a temporary file in the same folder, which is synced and renamed over the target.

#include <filesystem>
#include <string_view>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

// On failure the error text is the operating system's message and the old file is untouched. A
// symbolic link is written through: its final target is replaced and the link kept. The folder is
// synced after the rename, so success means the new content survives a power cut.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole regular file without ever blocking on a FIFO or device in its place (those fail
// with "not a regular file"); other error texts are the operating system's message.
Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes = 16u << 20);

}  // namespace dravlen::fw
