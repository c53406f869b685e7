#pragma once
// The notification-area icon (Shell_NotifyIconW, version 4) and its menu (TrackPopupMenuEx). Its
// messages go to a hidden top-level window of its own, which also hears Explorer announce a new
// taskbar (TaskbarCreated) and then puts the icon back.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/backends/win32/icon_image.hpp"
#include "framework/backends/win32/tray_menu.hpp"
#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::win32 {

class TrayIcon final : public PlatformTray {
public:
    static constexpr wchar_t kClassName[] = L"DravlenTray";
    static constexpr UINT kCallbackMessage = WM_APP + 1;

    static Result<std::unique_ptr<TrayIcon>> create(const TraySpec& attrs, TraySink& sink);
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    Result<void> set_tooltip(const std::string& text) override;
    Result<void> set_checked(const std::string& id, bool checked) override;
    // A balloon from the icon: the notification of a desktop without a notification service.
    Result<void> show_balloon(const std::string& title, const std::string& body);

    // Runs in the destructor (the platform forgets the tray it keeps for balloons).
    std::function<void()> on_destroy;

private:
    TrayIcon(TraySink& sink, bool menu_on_left_click) : sink_(sink), menu_on_left_click_(menu_on_left_click) {}
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam);
    Result<void> add_icon();
    NOTIFYICONDATAW base_data() const;
    void open_menu(int x, int y);

    TraySink& sink_;
    bool menu_on_left_click_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<TrayMenu> menu_;
    Icon icon_;
    HICON shown_icon_ = nullptr;
    std::wstring tooltip_;
    UINT taskbar_created_ = 0;
};

}  // namespace dravlen::fw::win32
