#pragma once
// The per-user folder that holds the single-instance lock and socket. Another user must not be
// able to create, replace or read it: it is a real directory (not a symbolic link), owned by us,
// with no access for group or others.

#include <filesystem>
#include <string>

#include "framework/core/base/private_folder.hpp"
#include "framework/core/base/result.hpp"

namespace dravlen::fw::gtk {

// $XDG_RUNTIME_DIR/<app id> when that variable names a usable folder of ours; otherwise
// /tmp/<app id>-<uid>, and when that name is taken by someone else, <user cache dir>/<app id>.
// Creates the folder (mode 0700) when missing and tightens the mode of one of ours.
Result<std::filesystem::path> instance_dir(const std::string& app_id);

}  // namespace dravlen::fw::gtk
