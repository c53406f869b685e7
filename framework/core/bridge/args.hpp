#pragma once
// Conversion of named JSON arguments. Strict on purpose: a page that sends 3.5, -1, "3" or 1e3 for
// a count is broken, and guessing what it meant would hide that.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw {

Result<std::string> arg_string(const Invocation& call, std::string_view name);
Result<uint32_t> arg_u32(const Invocation& call, std::string_view name);

}  // namespace dravlen::fw
