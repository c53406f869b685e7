#pragma once
// A second file with its own file-local record type, spelled as the test's own.

#include <string>

#include "framework/core/state/state_registry.hpp"

namespace dravlen::fw::test_records {

bool manage_other_files_record(StateRegistry& registry, const std::string& text);
// The text of that record, or "(missing)".
std::string other_files_record(const StateRegistry& registry);

}  // namespace dravlen::fw::test_records
