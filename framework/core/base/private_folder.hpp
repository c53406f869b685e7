#pragma once
// A folder that only this user may enter: a real directory (not a symbolic link), owned by us,
// with no access for group or others. Used for anything another local user must not read or
// replace (the single-instance socket, the web views' cookies and storage).

#include <filesystem>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

// Creates `dir` with mode 0700 when missing (its parent must exist) and takes group and other
// access away from an existing one of ours. Refuses a symbolic link, something that is not a
// folder, and a folder of another user.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace dravlen::fw
