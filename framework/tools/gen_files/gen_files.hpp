#pragma once
// File helpers shared by the build-time generators.

#include <filesystem>
#include <string>
#include <vector>

namespace dravlen::fw::gen {

bool read_bytes(const std::filesystem::path& path, std::vector<unsigned char>& out);

// Replaces the file only when its text changes, so an unchanged input does not make the build
// recompile what includes the output.
bool write_if_changed(const std::filesystem::path& path, const std::string& text);

}  // namespace dravlen::fw::gen
