#pragma once
// Downloads of every web view: the engine's reports go to the window's sink, whose tracker decides
// everything; this file only reports and obeys (framework/core/downloads/platform_download.hpp).

#include <webkit2/webkit2.h>

#include <filesystem>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::gtk {

// Once per web context; each download is reported to the sink of the view it started in.
void watch_downloads(WebKitWebContext* context);

// The user's download folder (XDG), created when missing.
Result<std::filesystem::path> download_folder();

}  // namespace dravlen::fw::gtk
