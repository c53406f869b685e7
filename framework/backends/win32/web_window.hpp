#pragma once
// A top-level window whose client area is one web content. It owns the HWND, its geometry and state
// (all in physical pixels; the logical sizes it is created with are scaled by the monitor's DPI),
// reports close requests and geometry through the sink, and shows the unread overlay on its
// taskbar button.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "framework/backends/win32/icon_image.hpp"
#include "framework/backends/win32/taskbar_overlay.hpp"
#include "framework/backends/win32/web_content.hpp"

namespace dravlen::fw::win32 {

class WebWindow final : public PlatformWindow {
public:
    static constexpr wchar_t kClassName[] = L"DravlenWindow";

    // `on_end_session`: the desktop session ends (logout, shutdown).
    static Result<std::unique_ptr<WebWindow>> create(const WindowSpec& attrs, WindowSink& sink,
                                                      const WebContentFactory& factory, WebContentOptions options,
                                                      std::function<void()> on_end_session,
                                                      TaskbarListFactory taskbar = system_taskbar_list);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> set_focus() override;
    Result<void> maximize() override;
    Result<void> set_fullscreen(bool on) override;
    Result<void> set_decorations(bool on) override;
    Result<void> set_title(const std::string& title) override;
    Result<void> set_position(int32_t x, int32_t y) override;
    Result<void> set_size(uint32_t width, uint32_t height) override;
    Result<void> set_overlay_icon(std::optional<std::vector<uint8_t>> rgba, uint32_t width, uint32_t height,
                                  const std::string& description) override;
    Result<void> navigate(const std::string& url) override;
    Result<void> reload() override;
    Result<void> renew_engine(const std::string& url) override;
    Result<void> set_memory_target(MemoryTarget target) override;

    bool is_visible() const override;
    bool is_minimized() const override;
    bool is_maximized() const override;
    bool is_fullscreen() const override { return fullscreen_; }
    bool is_decorated() const override { return decorated_; }
    PhysicalRect rect() const override;
    double scale_factor() const override;
    FrameInsets frame_insets() const override;

    HWND hwnd() const { return hwnd_; }

private:
    WebWindow(WindowSink& sink, const WindowSpec& attrs, std::function<void()> on_end_session,
              TaskbarListFactory taskbar);
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam);
    SIZE outer_size(uint32_t inner_width, uint32_t inner_height) const;
    DWORD style() const;

    WindowSink& sink_;
    std::function<void()> on_end_session_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<WebContent> content_;
    double min_width_ = 0, min_height_ = 0;      // logical
    bool decorated_ = true;
    bool fullscreen_ = false;
    bool maximize_on_show_ = false;             // maximize() asked while hidden
    WINDOWPLACEMENT before_fullscreen_{};
    TaskbarOverlay overlay_;
};

}  // namespace dravlen::fw::win32
