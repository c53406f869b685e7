#pragma once
// Folders that only this user may enter. Used for anything another local user must not read or
// replace (the single-instance socket, the web views' cookies and storage, a downloaded installer).

#include <filesystem>
#include <string_view>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

// A real directory (not a symbolic link), owned by us, with no access for anyone else: creates
// `dir` when missing (its parent must exist) and takes others' access away from an existing one of
// ours. Refuses a symbolic link, something that is not a folder, and a folder of another user.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

// A new folder "<root>/<prefix><random>" under a name nobody can predict; an empty root means the
// user's temporary folder. The error text names the folder it tried and the system's message.
Result<std::filesystem::path> create_private_folder(const std::filesystem::path& root, std::string_view prefix);

}  // namespace dravlen::fw
