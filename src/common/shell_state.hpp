#pragma once
// The state every command and handler of the shell shares. Two independent locks: no operation
// holds both, so neither can wait on the other.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "src/common/prefs.hpp"

namespace dravlen::shell {

struct ShellState {
    std::optional<std::filesystem::path> settings_path;

    std::mutex prefs_lock;
    Prefs prefs;

    std::mutex pending_deep_link_lock;
    std::optional<std::string> pending_deep_link;
};

}  // namespace dravlen::shell
