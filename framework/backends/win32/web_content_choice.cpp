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

}  // namespace

WebContentFactory web_content_factory(const std::string& asset_origin) {
    WebContentFactory engine = make_webview2_factory(WebView2Config{asset_origin, {}});
    return [engine](HWND parent, WindowSink& sink, const WebContentOptions& options) -> Result<std::unique_ptr<WebContent>> {
        auto content = engine(parent, sink, options);
        if (content) return content;
        const std::filesystem::path folder = program_folder();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(folder / L"WebView2Loader.dll", ec)) {
            return Error{"WebView2Loader.dll is missing from " + os::win32::narrow(folder.wstring()),
                         ErrorKind::WebEngineFileMissing};
        }
        return Error{content.error(), ErrorKind::WebEngineUnavailable};
    };
}

}  // namespace dravlen::fw::win32
