#pragma once
// The test program's local pages, served through the real asset table (kept apart from main.cpp
// so the asset table's types and the app's stay in separate translation units).

#include <string_view>

#include "framework/backends/gtk/platform/gtk_platform.hpp"

namespace dravlen::e2e {

fw::Result<fw::gtk::AssetReply> serve_test_asset(std::string_view path);

}  // namespace dravlen::e2e
