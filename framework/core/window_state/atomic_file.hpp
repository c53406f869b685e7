#pragma once
// Whole-file reads and crash-safe replacement of small files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

// The file's bytes, or nothing when it is absent or unreadable. Files larger than `max_bytes` are
// treated as unreadable: nothing we write grows that big, so such a file is not ours.
std::optional<std::string> read_small_file(const std::filesystem::path& path, size_t max_bytes);

// Writes a temporary file next to `path`, flushes it to disk and renames it over `path`, so a
// reader (or the next start after a crash) sees either the old content or the new, never a torn
// mix. Creates the folder when it is missing.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace dravlen::fw
