#pragma once
// The test program's local pages, served through the real asset table.

#include <string_view>

#include "framework/core/assets/asset_table.hpp"

namespace dravlen::e2e {

fw::Result<fw::AssetResponse> serve_test_asset(std::string_view path);

}  // namespace dravlen::e2e
