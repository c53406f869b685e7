#pragma once
// Which web content the platform's windows are made with: one place to change when the engine
// does.
#include <string>

#include "framework/backends/win32/web_content.hpp"

namespace dravlen::fw::win32 {

// WebView2, its loader beside the program, the local assets answered on `asset_origin`. When the
// engine cannot be used at all, the error is the text the user reads: what is missing and where
// to get it, with `product` as the program's name.
WebContentFactory web_content_factory(const std::string& product, const std::string& asset_origin);

}  // namespace dravlen::fw::win32
