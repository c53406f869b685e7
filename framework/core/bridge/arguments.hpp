#pragma once
// The arguments of one page call: parsed from the text the page sent, only once the caller may
// make the call at all, then converted by name for the command. Conversion is strict on purpose:
// a page that sends 3.5, -1, "3" or 1e3 for a count is broken, and guessing what it meant would
// hide that.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw {

inline constexpr std::size_t kMaxCallArguments = 1024 * 1024;

// A JSON object of named arguments; null or nothing at all means none.
Result<Json> parse_call_arguments(std::string_view command, std::string_view text);

Result<std::string> arg_string(const Invocation& call, std::string_view name);
Result<uint32_t> arg_u32(const Invocation& call, std::string_view name);

}  // namespace dravlen::fw
