#pragma once
// The main window's web view on Windows: Microsoft Edge WebView2, reached through its loader DLL
// shipped beside the program. Pages, the bridge, assets, navigations and downloads all go to the
// window's sink; this file only speaks to the engine.
#include <filesystem>
#include <string>

#include "framework/backends/win32/web_content.hpp"

namespace dravlen::fw::win32 {

struct WebView2Config {
    // The local assets' origin, "http://<reserved host>": requests under it are answered from the
    // sink's asset table and never reach the network.
    std::string asset_origin;
    // The loader DLL; empty: WebView2Loader.dll in the program's own folder (never the search
    // path, which a planted DLL could win).
    std::filesystem::path loader;
};

WebContentFactory make_webview2_factory(WebView2Config config);

}  // namespace dravlen::fw::win32
