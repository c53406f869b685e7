#pragma once
// What the user is told when the main window cannot be made because its web engine cannot be
// used: the program ends then, and the user must learn what is missing and where to get it.

#include <optional>
#include <string>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {
class Platform;
}

namespace dravlen::shell {

// The product's words for a window the web engine could not make; nothing for any other failure,
// whose text is for the log alone. Only the Windows engine reports these kinds, so the words name
// what that build runs on.
std::optional<std::string> engine_failure_text(const fw::Error& error);

// Shows the user the words for `error` when there are any, and returns the error startup ends
// with: those same words (the program also prints them), or `error` as it came.
fw::Error report_window_failure(fw::Platform& platform, const fw::Error& error);

}  // namespace dravlen::shell
