#pragma once
// The Linux platform: GTK 3 windows holding one WebKitGTK web view each, the GLib main loop, GIO
// for URLs and the session bus for notifications and the launcher badge. Single instance, launch
// at login, the link scheme and the tray are delegated to the session and tray libraries.
//
// No GTK header leaks from here, so the shell's entry can create the platform without them.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/backends/gtk/session/desktop_entry.hpp"
#include "framework/core/platform/platform.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace dravlen::fw::gtk {

class SingleInstance;
class WebEngine;

// Who the program is to the desktop: the application id names its desktop entry, window class and
// launcher badge; the name is shown with its notifications; the icons (PNG files of several sizes,
// which must outlive the platform) are its windows' icon.
struct DesktopIdentity {
    std::string app_id;
    std::string name;
    std::vector<std::span<const unsigned char>> icons;
    // Offered on the program's icon by the desktop entry the program writes for its link scheme.
    std::vector<DesktopEntryAction> actions;
};

class GtkPlatform final : public Platform {
public:
    // Initialises GTK with the process arguments (which stay available, untouched, through
    // process_args()). Fails when no display can be opened.
    static Result<std::unique_ptr<GtkPlatform>> create(int argc, char** argv, DesktopIdentity identity);
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    // Platform
    int run(std::function<void()> on_ready) override;
    void quit(int exit_code) override;
    void post_to_main(Task task) override;
    void post_after(std::chrono::milliseconds delay, Task task) override;
    void release_free_memory() override;
    // SIGTERM (logout, shutdown), SIGINT and SIGHUP, taken on the main loop while run() runs.
    void set_end_request_handler(std::function<void()> fn) override { end_request_ = std::move(fn); }
    Result<void> use_persistent_web_data(const std::string& app_id) override;
    Result<void> use_asset_scheme(const std::string& scheme) override;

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
    void set_notification_click_handler(std::function<void()> fn) override;
    Result<std::filesystem::path> downloads_folder() override;

private:
    void remember_notification(uint32_t id);
    bool is_ours(uint32_t id) const;
    static void on_notification_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                       GVariant* parameters, void* self);

    GtkPlatform(std::vector<std::string> args, DesktopIdentity identity, bool paints_on_cpu,
                bool switched_compositing_off);
    static int on_end_signal(void* self);

    std::vector<std::string> args_;
    DesktopIdentity identity_;
    std::atomic<int> exit_code_{0};
    std::atomic<bool> quitting_{false};
    std::unique_ptr<WebEngine> engine_;
    std::unique_ptr<SingleInstance> instance_;  // the primary's claim, given up when the platform goes
    bool switched_compositing_off_;             // the engine's switch is ours, not the user's: children go without it
    std::function<void()> end_request_;
    std::function<void()> notification_click_;
    std::deque<uint32_t> notification_ids_;  // the latest ones this program sent, oldest first
    unsigned notification_watch_ = 0;
};

}  // namespace dravlen::fw::gtk
