#include "framework/backends/win32/web_content_choice.hpp"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "framework/backends/win32/webview2/webview2_content.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {
namespace {

std::filesystem::path program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return std::filesystem::path(path).parent_path();
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

// What the user reads when the engine cannot be used at all.
std::string engine_missing_text(const std::string& product, const std::string& error, bool loader_present,
                                const std::string& loader_folder) {
    if (!loader_present) {
        return product + " cannot open its window: its file WebView2Loader.dll is missing from " + loader_folder +
               ".\n\nInstall " + product + " again to restore it.";
    }
    return product + " cannot open its window: " + error + ".\n\n" + product +
           " shows its workbench with the Microsoft Edge WebView2 Runtime. Install the Evergreen WebView2 Runtime "
           "from Microsoft (https://developer.microsoft.com/microsoft-edge/webview2/), then start " +
           product + " again.";
}

}  // namespace

WebContentFactory web_content_factory(const std::string& product, const std::string& asset_origin) {
    WebContentFactory engine = make_webview2_factory(WebView2Config{asset_origin, {}});
    return [engine, product](HWND parent, WindowSink& sink,
                             const WebContentOptions& options) -> Result<std::unique_ptr<WebContent>> {
        auto content = engine(parent, sink, options);
        if (content) return content;
        const std::filesystem::path folder = program_folder();
        std::error_code ec;
        const bool loader_present = std::filesystem::is_regular_file(folder / L"WebView2Loader.dll", ec);
        return Error{engine_missing_text(product, content.error(), loader_present,
                                         os::win32::narrow(folder.wstring()))};
    };
}

}  // namespace dravlen::fw::win32
