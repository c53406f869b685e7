#pragma once
// The arguments of one page call, from the text the page sent. Parsed only once the caller may
// make the call at all.

#include <cstddef>
#include <string_view>

#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw {

inline constexpr std::size_t kMaxCallArguments = 1024 * 1024;

// A JSON object of named arguments; null or nothing at all means none.
Result<Json> parse_call_arguments(std::string_view command, std::string_view text);

}  // namespace dravlen::fw
