#pragma once
// Starts a program that outlives us: its own session, no terminal, standard streams on /dev/null and
// none of our descriptors, never our child (so it cannot linger as a zombie of ours).

#include <filesystem>
#include <string>
#include <vector>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::updater {

// Succeeds once the program has been executed; fails when it could not be (missing interpreter,
// no permission, no process left), in which case nothing runs.
Result<void> start_detached(const std::vector<std::string>& argv, const std::filesystem::path& working_dir);

}  // namespace dravlen::fw::updater
