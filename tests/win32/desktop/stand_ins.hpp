#pragma once
// What a Win32 window of the backend needs around it in a test: a web content that shows nothing
// and a sink that lets everything through, and a message pump that waits for a condition.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "framework/backends/win32/web_content.hpp"

namespace dravlen::fw::win32::testing {

class BlankContent final : public WebContent {
public:
    void set_bounds(const RECT&) override {}
    void set_visible(bool) override {}
    void focus() override {}
    Result<void> navigate(const std::string&) override { return success(); }
    Result<void> reload() override { return success(); }
    Result<void> renew(const std::string&) override { return success(); }
};

inline WebContentFactory blank_content() {
    return [](HWND, WindowSink&, const WebContentOptions&) -> Result<std::unique_ptr<WebContent>> {
        return std::unique_ptr<WebContent>(std::make_unique<BlankContent>());
    };
}

class OpenSink final : public WindowSink {
public:
    bool on_close_requested() override { return false; }
    void on_window_event(const WindowEvent&) override {}
    NavigationVerdict on_navigation(const NavigationRequest&) override { return NavigationVerdict::Load; }
    void on_invoke(const BridgeCall&, BridgeReply) override {}
    Result<AssetResponse> on_asset_request(std::string_view) override { return Error{"not found"}; }
};

// An icon that was not destroyed yet still answers for its images (which are copies to delete).
inline bool icon_alive(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !::GetIconInfo(icon, &info)) return false;
    if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
    return true;
}

// Dispatches this thread's messages until `done` holds; false when it did not within the bound
// (generous: Wine on a busy machine is slow).
inline bool pump_until(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (!done()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

}  // namespace dravlen::fw::win32::testing
