#pragma once
// The core's view of one window: it owns the platform window, runs the navigation and close rules
// the program installed, and forwards events to the app.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/app/content_recovery.hpp"
#include "framework/core/app/user_activation.hpp"
#include "framework/core/downloads/download_tracker.hpp"
#include "framework/core/platform/platform.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw {

class App;

// One navigation or new-window request, its address already parsed.
struct Navigation {
    const url::Url& target;
    NavigationFrame frame = NavigationFrame::Main;
    bool user_gesture = false;
    // True when the user's latest click or key press was on the top page's own document a moment
    // ago, not inside a frame; asking uses it up. The engine's `user_gesture` is also true for a
    // click inside a foreign frame.
    std::function<bool()> take_top_page_activation = [] { return false; };
};

struct WindowOptions {
    WindowSpec attrs;
    // A navigation of any frame of the window. Absent: everything loads.
    std::function<NavigationVerdict(const Navigation&)> on_navigation;
    // New-window request: the framework opens no window whatever the handler does; it only gets
    // to act on the request. Absent: ignored.
    std::function<void(const Navigation&)> on_new_window;
    // Origins whose pages, as the window's top page, may save a download the user started. Empty:
    // the window accepts no download at all.
    std::vector<std::string> download_origins;
    // How an accepted download ended: `saved` is the file's full path, or empty with `failure`
    // saying why nothing was saved. Telling the user is the program's part, in its own words.
    // Absent: nothing is said.
    std::function<void(const std::string& saved, const std::string& failure)> on_download_finished;
    // Where the window goes when its page died too often to bring it back by itself: a page that
    // says so and lets the user try again. Empty: the window's first page.
    std::string stopped_url;
    // A top-level page the engine could not load: the address of a page to show in its place, or
    // nothing to leave the engine's own error page. Absent: always the engine's.
    std::function<std::optional<std::string>(const url::Url& failed)> on_load_failed;
    // The window's web engine failed after the window was made; without it the window stays empty.
    std::function<void(const Error& error)> on_web_engine_failed;
};

class Window final : public WindowSink {
public:
    Window(App& app, WindowOptions options);
    Result<void> attach(Platform& platform);  // creates the platform window

    const std::string& label() const { return options_.attrs.label; }
    const WindowSpec& attrs() const { return options_.attrs; }
    PlatformWindow& platform() { return *platform_; }
    const PlatformWindow& platform() const { return *platform_; }

    Result<void> show() { return platform_->show(); }
    Result<void> hide() { return platform_->hide(); }
    Result<void> unminimize() { return platform_->unminimize(); }
    Result<void> minimize() { return platform_->minimize(); }
    Result<void> set_focus() { return platform_->set_focus(); }
    Result<void> set_title(const std::string& title) { return platform_->set_title(title); }
    Result<void> navigate(const url::Url& target) { return platform_->navigate(target.href()); }
    // The program ends: running downloads are cancelled and what they wrote is removed.
    void give_up_downloads() { downloads_.cancel_all(); }

    // WindowSink
    bool on_close_requested() override;
    void on_window_event(const WindowEvent& event) override;
    NavigationVerdict on_navigation(const NavigationRequest& request) override;
    void on_user_activation(NavigationFrame frame) override;
    void on_content_ended(const ContentEnd& end) override;
    void on_content_responsive(bool responsive) override;
    bool on_load_failed(const LoadFailure& failure) override;
    void on_invoke(const BridgeCall& call, BridgeReply reply) override;
    Result<AssetResponse> on_asset_request(std::string_view url) override;
    DownloadId on_download_started(const DownloadReport& download, std::shared_ptr<PlatformDownload> engine) override;
    void on_download_named(DownloadId id, std::string_view suggested) override;
    void on_download_ended(DownloadId id, const DownloadEnd& end) override;
    void on_web_engine_failed(const Error& error) override;
    bool on_web_permission(const WebPermissionRequest& request) override;

private:
    void obey(const RecoveryStep& step);

    App& app_;
    WindowOptions options_;
    std::unique_ptr<PlatformWindow> platform_;
    UserActivations activations_;
    ContentRecovery recovery_;
    // Last: its running downloads are cancelled while the platform window still exists.
    DownloadTracker downloads_;
    // What a check the platform runs later holds: gone with the window.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace dravlen::fw
