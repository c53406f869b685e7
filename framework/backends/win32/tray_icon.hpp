#pragma once
// The notification-area icon (Shell_NotifyIconW, version 4) and its menu (TrackPopupMenuEx). Its
// messages go to a hidden top-level window of its own, which also hears Explorer announce a new
// taskbar (TaskbarCreated) and then puts the icon back.
//
// Early in a login the notification area may not take the icon yet. The tray then waits: the icon
// is added when Explorer announces its taskbar, or by a short run of retries on one timer that
// ends as soon as the icon is in (or the retries are used up).
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/backends/win32/icon_image.hpp"
#include "framework/backends/win32/tray_menu.hpp"
#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::win32 {

// Shell_NotifyIconW, so that tests can play the notification area.
class NotifyArea {
public:
    virtual ~NotifyArea() = default;
    virtual BOOL notify(DWORD message, NOTIFYICONDATAW* data) = 0;
};
std::shared_ptr<NotifyArea> system_notify_area();

struct TrayRetry {
    UINT interval_ms = 2000;
    int attempts = 60;
};

class TrayIcon final : public PlatformTray {
public:
    static constexpr wchar_t kClassName[] = L"DravlenTray";
    static constexpr UINT kCallbackMessage = WM_APP + 1;
    static constexpr UINT_PTR kRetryTimer = 1;

    static Result<std::unique_ptr<TrayIcon>> create(const TraySpec& attrs, TraySink& sink,
                                                    std::shared_ptr<NotifyArea> area = system_notify_area(),
                                                    TrayRetry retry = {});
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    Result<void> set_tooltip(const std::string& text) override;
    Result<void> set_checked(const std::string& id, bool checked) override;
    // A balloon from the icon: the notification of a desktop without a notification service. It
    // waits out the user's quiet time (the first hour after setting up Windows, focus assist).
    Result<void> show_balloon(const std::string& title, const std::string& body);

    HWND hwnd() const { return hwnd_; }
    bool added() const { return added_; }

    // Runs in the destructor (the platform forgets the tray it keeps for balloons).
    std::function<void()> on_destroy;

private:
    TrayIcon(TraySink& sink, bool menu_on_left_click, std::shared_ptr<NotifyArea> area, TrayRetry retry)
        : sink_(sink), menu_on_left_click_(menu_on_left_click), area_(std::move(area)), retry_(retry) {}
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    // Sees the keys of the open menu: only Esc, not a click elsewhere, hands the focus back.
    static LRESULT CALLBACK menu_filter(int code, WPARAM wparam, LPARAM lparam);
    static bool escaped_;  // the menu runs on the one UI thread
    LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam);
    bool add_icon();
    void add_or_wait();
    void stop_retrying();
    void retry_later();
    void load_icon(UINT dpi);
    bool show_icon();
    NOTIFYICONDATAW base_data() const;
    void open_menu(int x, int y);

    TraySink& sink_;
    bool menu_on_left_click_;
    std::shared_ptr<NotifyArea> area_;
    TrayRetry retry_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<TrayMenu> menu_;
    Icon icon_;           // sized for the notification area's DPI
    Icon fallback_icon_;  // from the core's PNG, when the executable has no icon resource
    std::wstring tooltip_;
    UINT taskbar_created_ = 0;
    bool added_ = false;
    bool timer_ = false;
    int retries_left_ = 0;
};

}  // namespace dravlen::fw::win32
