#pragma once
// The Windows platform: Win32 windows whose client area holds one web content, a message loop
// with a message-only window that carries posted work, the notification-area icon and its menu,
// the taskbar overlay, the per-user single-instance guard, and the current user's registry and
// known folders.
//
// No Windows header leaks from here, so the shell's entry can create the platform without them.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::win32 {

// Who the program is to the desktop: the application id names its folders, instance guard and
// registry entries; the name is shown in the taskbar and with notifications.
struct DesktopIdentity {
    std::string app_id;
    std::string name;
};

class SingleInstance;
class TrayIcon;
struct PlatformWindows;

class Win32Platform final : public Platform {
public:
    // Per-monitor DPI awareness, COM for the taskbar and the window classes; the command line is
    // read from Windows itself (UTF-16, split as Windows splits it).
    static Result<std::unique_ptr<Win32Platform>> create(DesktopIdentity identity);
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    int run(std::function<void()> on_ready) override;
    void quit(int exit_code) override;
    void post_to_main(Task task) override;
    void post_after(std::chrono::milliseconds delay, Task task) override;
    void set_end_request_handler(std::function<void()> fn) override { end_request_ = std::move(fn); }
    Result<void> use_persistent_web_data(const std::string& app_id) override;
    Result<void> use_asset_origin(const std::string& scheme, const std::string& host) override;

    std::vector<std::string> process_args() const override { return args_; }
    std::optional<std::filesystem::path> config_dir(const std::string& app_id) const override;
    std::vector<std::string> preferred_languages() const override;
    std::filesystem::path executable_path() const override;

    Result<std::unique_ptr<PlatformWindow>> create_window(const WindowSpec& attrs, WindowSink& sink) override;
    std::vector<MonitorInfo> monitors() const override;
    Result<std::unique_ptr<PlatformTray>> create_tray(const TraySpec& attrs, TraySink& sink) override;
    Result<void> open_url(const std::string& url) override;
    Result<bool> acquire_single_instance(const std::string& app_id, SecondLaunchFn on_second_launch) override;
    void release_single_instance() override;
    bool reclaim_single_instance() override;
    Result<bool> autostart_enabled(const std::string& app_id) override;
    Result<void> enable_autostart(const std::string& app_id, const std::vector<std::string>& args) override;
    Result<void> disable_autostart(const std::string& app_id) override;
    Result<void> register_url_scheme(const std::string& app_id, const std::string& scheme) override;
    Result<void> show_notification(const std::string& title, const std::string& body) override;
    Result<std::filesystem::path> downloads_folder() override;
    void show_error_message(const std::string& title, const std::string& text) override;

    struct Loop;

private:
    explicit Win32Platform(DesktopIdentity identity);

    DesktopIdentity identity_;
    std::vector<std::string> args_;
    std::unique_ptr<Loop> loop_;
    std::unique_ptr<SingleInstance> instance_;
    std::filesystem::path web_data_;
    std::string asset_origin_;   // "http://<reserved host>": answered from the window's asset table
    std::function<void()> end_request_;
    TrayIcon* tray_ = nullptr;   // the live tray, for notifications (balloons belong to an icon)
};

}  // namespace dravlen::fw::win32
