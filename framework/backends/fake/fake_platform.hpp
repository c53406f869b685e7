#pragma once
// An in-memory platform for tests: it records what the core asked of it, can be told to fail, and
// lets a test play the operating system (close a window, click a tray item, run posted work).

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::fake {

class FakePlatform;

class FakeWindow final : public PlatformWindow {
public:
    // Like a window system, `platform` reports the window on screen (Shown) from its event loop
    // after creation as visible and after each show of a hidden window.
    FakeWindow(WindowSpec attrs, WindowSink& sink, FakePlatform* platform = nullptr);

    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> minimize() override;
    Result<void> set_focus() override;
    Result<void> maximize() override;
    Result<void> set_fullscreen(bool on) override;
    Result<void> set_decorations(bool on) override;
    Result<void> set_title(const std::string& title) override;
    Result<void> set_position(int32_t x, int32_t y) override;
    Result<void> set_size(uint32_t width, uint32_t height) override;
    Result<void> set_overlay_icon(std::optional<std::vector<uint8_t>> rgba, uint32_t width, uint32_t height,
                                  const std::string& description) override;
    Result<void> set_badge_count(std::optional<uint32_t> count) override;
    Result<void> navigate(const std::string& url) override;
    Result<void> reload() override;
    Result<void> renew_engine(const std::string& url) override;
    Result<void> reload_in_new_process() override;
    Result<void> set_memory_target(MemoryTarget target) override;

    bool is_visible() const override { return visible; }
    bool is_minimized() const override { return minimized; }
    bool is_maximized() const override { return maximized; }
    bool is_fullscreen() const override { return fullscreen; }
    bool is_decorated() const override { return decorated; }
    PhysicalRect rect() const override { return geometry; }
    double scale_factor() const override { return scale; }
    FrameInsets frame_insets() const override { return frame_extents; }
    bool knows_position() const override { return place_known; }

    // Plays the user or the window manager.
    bool user_close();  // true when the window really closed
    void user_move(int32_t x, int32_t y);
    void user_resize(uint32_t width, uint32_t height);
    void user_minimize();
    // A navigation the page asks for; a main-frame load that is let through becomes `current_url`.
    NavigationVerdict page_navigates(const std::string& url, NavigationFrame frame = NavigationFrame::Main,
                                     bool user_gesture = true);
    NavigationVerdict page_opens_window(const std::string& url, bool user_gesture = true);
    // A click or key press of the user in the top page's document (Main) or in a frame (Sub).
    void user_activates(NavigationFrame frame) { sink.on_user_activation(frame); }
    // The engine's process behind the page went away; `engine_gone` until renew_engine after an
    // EngineEnded, when every call on the view fails as on a closed one.
    void content_ends(ContentEndKind kind);
    // The page stops answering (false) or answers again (true), told once, as WebKitGTK does.
    void responsiveness_changes(bool responsive) { sink.on_content_responsive(responsive); }
    // The engine could not load `url` as the top page: true when the core showed a page instead.
    bool load_fails(const std::string& url) { return sink.on_load_failed(LoadFailure{url, "Connection refused"}); }
    bool engine_gone = false;

    WindowSpec attrs;
    WindowSink& sink;
    bool visible;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool focused = false;
    bool closed = false;
    double scale = 1.0;
    PhysicalRect geometry;
    // The geometry the window had when it first went on screen: what a window manager sees when
    // it decides where to place it and whether to maximise it.
    std::optional<PhysicalRect> first_shown_geometry;
    FrameInsets frame_extents;
    bool place_known = true;
    std::string title;
    std::string current_url;
    std::optional<std::vector<uint8_t>> overlay;
    std::string overlay_description;
    std::optional<uint32_t> badge_count;
    // Every memory target the core asked for, in order; kept apart from `calls`, which tests compare
    // whole. "set_memory_target" in `failing` refuses them.
    std::vector<MemoryTarget> memory_targets;
    std::vector<std::string> calls;  // "show", "unminimize", "set_focus", ...
    // The activation token each set_focus carried, in order ("" for none): a present without the
    // token of the user's action is one the desktop may refuse.
    std::vector<std::string> presented_with;
    std::set<std::string> failing;  // operation names that fail

private:
    void report_shown_later();
    FakePlatform* platform_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class FakeTray final : public PlatformTray {
public:
    FakeTray(TraySpec s, TraySink& k) : attrs(std::move(s)), sink(k), tooltip(attrs.tooltip) {}
    Result<void> set_tooltip(const std::string& text) override;
    // Like a real tray, the only way a mark changes: `attrs.menu` is what the user sees.
    Result<void> set_checked(const std::string& id, bool checked) override;
    bool shown() const override { return host_shown; }

    // Plays the desktop: a tray host starts or ends (StatusNotifierWatcher owner appearing or
    // vanishing), which a real backend reports as it learns of it.
    void host_changes(bool shown) {
        host_shown = shown;
        sink.on_shown_changed(shown);
    }
    // Plays the user: reports the pick and, as a real tray does, leaves the mark alone.
    void click_item(const std::string& id);
    MenuItem* find(const std::string& id);

    TraySpec attrs;
    TraySink& sink;
    std::string tooltip;
    bool fail_tooltip = false;
    bool host_shown = true;
    bool fail_set_checked = false;
    // Every mark shown, in order: "id=1" / "id=0".
    std::vector<std::string> marks_set;
};

class FakePlatform final : public Platform {
public:
    int run(std::function<void()> on_ready) override;
    void quit(int exit_code) override;
    void post_to_main(Task task) override;
    // Waits on the platform's own clock, which only `advance` moves.
    void post_after(std::chrono::milliseconds delay, Task task) override;
    // Moves that clock on and runs, in order, what came due.
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds clock{0};
    size_t delayed_waiting() const { return delayed_.size(); }
    void release_free_memory() override { ++memory_releases; }
    int memory_releases = 0;
    void set_end_request_handler(std::function<void()> fn) override { end_request = std::move(fn); }
    Result<void> use_persistent_web_data(const std::string& app_id) override;

    std::vector<std::string> process_args() const override { return args; }
    std::optional<std::filesystem::path> config_dir(const std::string& app_id) const override;
    std::vector<std::string> preferred_languages() const override { return languages; }
    std::filesystem::path executable_path() const override { return "/opt/dravlen/dravlen"; }

    Result<std::unique_ptr<PlatformWindow>> create_window(const WindowSpec& attrs, WindowSink& sink) override;
    std::vector<MonitorInfo> monitors() const override { return monitor_list; }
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
    void set_notification_click_handler(std::function<void()> fn) override { notification_click = std::move(fn); }
    Result<std::filesystem::path> downloads_folder() override;
    void show_error_message(const std::string& title, const std::string& text) override {
        error_messages.emplace_back(title, text);
    }

    // Runs queued main-thread work until the queue is empty. Returns how many ran.
    size_t drain();
    // Waits (bounded) for work posted from other threads and runs it until `done` holds.
    bool run_until(const std::function<bool()>& done, int max_wait_ms = 10000);

    FakeWindow* window(const std::string& label);
    FakeTray* tray(const std::string& id);

    std::vector<std::string> args{"/opt/dravlen/dravlen"};
    std::vector<std::string> languages{"en-US"};
    std::optional<std::filesystem::path> config_root;  // nullopt: no configuration directory
    std::vector<MonitorInfo> monitor_list{{0, 0, 1920, 1080, 1.0}};
    // False plays Wayland: windows neither learn nor choose where they are.
    bool windows_know_their_place = true;
    std::vector<std::string> opened_urls;
    bool fail_open_url = false;
    bool fail_create_window = false;
    std::optional<Error> create_window_error;  // set: create_window fails with exactly this
    bool fail_create_tray = false;
    std::optional<int> quit_code;
    bool primary = true;                         // what acquire_single_instance answers
    std::atomic<bool> instance_released{false};  // between release_single_instance and a reclaim
    std::atomic<bool> reclaim_succeeds{true};    // what reclaim_single_instance answers
    SecondLaunchFn second_launch;                // kept so a test can play a later launch
    // Plays a later launch from a desktop launcher, which sends the token of the user's action
    // along. One activation may use it: xdg-activation-v1 hands out a token per activation
    // (https://wayland.app/protocols/xdg-activation-v1), and the GTK backend gives it to the first
    // present after the hand-over; a later present goes without one.
    void later_launch(std::vector<std::string> launch_args, const std::string& token, std::string cwd = "/home");
    std::string activation_token;                            // offered to the next set_focus, which uses it up
    std::optional<std::vector<std::string>> autostart_args;  // registered login start
    bool fail_autostart_query = false;
    bool fail_autostart_change = false;
    std::vector<std::string> registered_schemes;
    bool fail_register_scheme = false;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::function<void()> notification_click;                         // what a click on a notification calls
    std::vector<std::pair<std::string, std::string>> error_messages;  // title, text
    std::function<void()> end_request;                                // what the session's end request calls
    std::optional<std::string> web_data_app_id;                       // set by use_persistent_web_data
    bool fail_web_data = false;
    std::optional<std::filesystem::path> download_folder;  // made when asked for; nullopt: none

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> queue_;
    std::multimap<std::chrono::milliseconds, Task>
        delayed_;  // tasks never drained are destroyed unrun with the platform
    std::map<std::string, FakeWindow*> windows_;
    std::map<std::string, FakeTray*> trays_;
};

}  // namespace dravlen::fw::fake
