#pragma once
// Which web content the platform's windows are made with: one place to change when the engine
// does.
#include <string>

#include "framework/backends/win32/web_content.hpp"

namespace dravlen::fw::win32 {

// WebView2, its loader beside the program, the local assets answered on `asset_origin`. When the
// engine cannot be used at all, the error says which part is missing: the loader
// (ErrorKind::WebEngineFileMissing: the file and the folder it was looked for in) or the runtime
// (ErrorKind::WebEngineUnavailable: the engine's own report).
WebContentFactory web_content_factory(const std::string& asset_origin);

}  // namespace dravlen::fw::win32
