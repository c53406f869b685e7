#include "framework/backends/fake/fake_platform.hpp"

#include <chrono>
#include <system_error>

namespace dravlen::fw::fake {
namespace {

Result<void> op(FakeWindow& w, const char* name) {
    w.calls.emplace_back(name);
    if (w.failing.count(name) != 0) return Error{std::string(name) + " failed"};
    return success();
}

MenuItem* find_in(std::vector<MenuItem>& items, const std::string& id) {
    for (auto& item : items) {
        if (!id.empty() && item.id == id) return &item;
        if (auto* found = find_in(item.children, id)) return found;
    }
    return nullptr;
}

}  // namespace

FakeWindow::FakeWindow(WindowSpec s, WindowSink& k, FakePlatform* platform)
    : attrs(std::move(s)), sink(k), visible(attrs.visible), platform_(platform) {
    geometry = {100, 100, static_cast<uint32_t>(attrs.width), static_cast<uint32_t>(attrs.height)};
    title = attrs.title;
    current_url = attrs.url;
    if (visible) {
        first_shown_geometry = geometry;
        report_shown_later();
    }
}

void FakeWindow::report_shown_later() {
    if (platform_ == nullptr) return;
    platform_->post_to_main([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired() && visible && !closed) sink.on_window_event(WindowEvent{WindowEventKind::Shown});
    });
}

Result<void> FakeWindow::show() {
    auto r = op(*this, "show");
    if (r && !visible) {
        visible = true;
        if (!first_shown_geometry) first_shown_geometry = geometry;
        report_shown_later();
    }
    return r;
}
Result<void> FakeWindow::hide() {
    auto r = op(*this, "hide");
    if (r) visible = false;
    return r;
}
Result<void> FakeWindow::minimize() {
    auto r = op(*this, "minimize");
    if (r) minimized = true;
    return r;
}
Result<void> FakeWindow::unminimize() {
    auto r = op(*this, "unminimize");
    if (r) minimized = false;
    return r;
}
Result<void> FakeWindow::set_focus() {
    auto r = op(*this, "set_focus");
    if (r) focused = true;
    return r;
}
Result<void> FakeWindow::maximize() {
    auto r = op(*this, "maximize");
    if (r) maximized = true;
    return r;
}
Result<void> FakeWindow::set_fullscreen(bool on) {
    auto r = op(*this, "set_fullscreen");
    if (r) fullscreen = on;
    return r;
}
Result<void> FakeWindow::set_decorations(bool on) {
    auto r = op(*this, "set_decorations");
    if (r) decorated = on;
    return r;
}
Result<void> FakeWindow::set_title(const std::string& t) {
    auto r = op(*this, "set_title");
    if (r) title = t;
    return r;
}
Result<void> FakeWindow::set_position(int32_t x, int32_t y) {
    auto r = op(*this, "set_position");
    if (r) {
        geometry.x = x;
        geometry.y = y;
    }
    return r;
}
Result<void> FakeWindow::set_size(uint32_t w, uint32_t h) {
    auto r = op(*this, "set_size");
    if (r) {
        geometry.width = w;
        geometry.height = h;
    }
    return r;
}
Result<void> FakeWindow::set_overlay_icon(std::optional<std::vector<uint8_t>> rgba, uint32_t, uint32_t,
                                          const std::string& description) {
    auto r = op(*this, "set_overlay_icon");
    if (r) {
        overlay = std::move(rgba);
        overlay_description = description;
    }
    return r;
}
Result<void> FakeWindow::set_badge_count(std::optional<uint32_t> count) {
    auto r = op(*this, "set_badge_count");
    if (r) badge_count = count;
    return r;
}
Result<void> FakeWindow::navigate(const std::string& url) {
    if (engine_gone) return Error{"the web view's engine has ended"};
    auto r = op(*this, "navigate");
    if (!r) return r;
    // The program's own navigation: no user gesture, and the engine knows it is the main frame.
    if (sink.on_navigation(NavigationRequest{url, NavigationFrame::Main, false, false}) == NavigationVerdict::Load) {
        current_url = url;
    }
    return r;
}
Result<void> FakeWindow::reload() {
    if (engine_gone) return Error{"the web view's engine has ended"};
    auto r = op(*this, "reload");
    if (r && current_url.empty()) return Error{"nothing to reload"};
    return r;
}
Result<void> FakeWindow::reload_in_new_process() {
    if (engine_gone) return Error{"the web view's engine has ended"};
    auto r = op(*this, "reload_in_new_process");
    if (r && current_url.empty()) return Error{"nothing to reload"};
    return r;
}
Result<void> FakeWindow::renew_engine(const std::string& url) {
    auto r = op(*this, "renew_engine");
    if (!r) return r;
    engine_gone = false;
    current_url.clear();
    return navigate(url);
}
void FakeWindow::content_ends(ContentEndKind kind) {
    if (kind == ContentEndKind::EngineEnded) engine_gone = true;
    sink.on_content_ended(ContentEnd{kind, "test"});
}
bool FakeWindow::user_close() {
    if (!sink.on_close_requested()) return false;
    closed = true;
    visible = false;
    return true;
}
void FakeWindow::user_move(int32_t x, int32_t y) {
    geometry.x = x;
    geometry.y = y;
    sink.on_window_event(WindowEvent{WindowEventKind::Moved, x, y});
}
void FakeWindow::user_resize(uint32_t width, uint32_t height) {
    geometry.width = width;
    geometry.height = height;
    sink.on_window_event(WindowEvent{WindowEventKind::Resized, 0, 0, width, height});
}
void FakeWindow::user_minimize() { minimized = true; }
NavigationVerdict FakeWindow::page_navigates(const std::string& url, NavigationFrame frame, bool user_gesture) {
    auto verdict = sink.on_navigation(NavigationRequest{url, frame, false, user_gesture});
    if (verdict == NavigationVerdict::Load && frame == NavigationFrame::Main) current_url = url;
    return verdict;
}
NavigationVerdict FakeWindow::page_opens_window(const std::string& url, bool user_gesture) {
    return sink.on_navigation(NavigationRequest{url, NavigationFrame::Main, true, user_gesture});
}

Result<void> FakeTray::set_tooltip(const std::string& text) {
    if (fail_tooltip) return Error{"set_tooltip failed"};
    tooltip = text;
    return success();
}

Result<void> FakeTray::set_checked(const std::string& id, bool checked) {
    MenuItem* item = find(id);
    if (item == nullptr || item->kind != MenuItemKind::Check) return Error{"no check item " + id};
    if (fail_set_checked) return Error{"set_checked failed"};
    item->checked = checked;
    marks_set.push_back(id + (checked ? "=1" : "=0"));
    return success();
}

void FakeTray::click_item(const std::string& id) {
    if (auto* item = find(id); item != nullptr && !item->enabled) return;  // a greyed item cannot be picked
    sink.on_menu_item(id);
}

MenuItem* FakeTray::find(const std::string& id) { return find_in(attrs.menu, id); }

int FakePlatform::run(std::function<void()> on_ready) {
    quit_code.reset();
    on_ready();
    while (!quit_code && drain() > 0) {}
    return quit_code.value_or(0);
}

void FakePlatform::quit(int exit_code) {
    if (!quit_code) quit_code = exit_code;
}

void FakePlatform::post_to_main(Task task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    posted_.notify_all();
}

void FakePlatform::post_after(std::chrono::milliseconds delay, Task task) {
    delayed_.emplace(clock + delay, std::move(task));
}

void FakePlatform::advance(std::chrono::milliseconds by) {
    const auto until = clock + by;
    while (!delayed_.empty() && delayed_.begin()->first <= until) {
        auto next = delayed_.begin();
        clock = next->first;
        Task task = std::move(next->second);
        delayed_.erase(next);
        task();
        drain();
    }
    clock = until;
}

size_t FakePlatform::drain() {
    size_t ran = 0;
    for (;;) {
        Task fn;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
        ++ran;
    }
}

bool FakePlatform::run_until(const std::function<bool()>& done, int max_wait_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_wait_ms);
    for (;;) {
        drain();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return done();
    }
}

Result<void> FakePlatform::use_persistent_web_data(const std::string& app_id) {
    if (fail_web_data) return Error{"the web data folder is not the user's own"};
    web_data_app_id = app_id;
    return success();
}

std::optional<std::filesystem::path> FakePlatform::config_dir(const std::string& app_id) const {
    if (!config_root) return std::nullopt;
    return *config_root / app_id;
}

Result<std::unique_ptr<PlatformWindow>> FakePlatform::create_window(const WindowSpec& attrs, WindowSink& sink) {
    if (create_window_error) return *create_window_error;
    if (fail_create_window) return Error{"the web engine is not available"};
    auto w = std::make_unique<FakeWindow>(attrs, sink, this);
    w->place_known = windows_know_their_place;
    windows_[attrs.label] = w.get();
    return std::unique_ptr<PlatformWindow>(std::move(w));
}

Result<std::unique_ptr<PlatformTray>> FakePlatform::create_tray(const TraySpec& attrs, TraySink& sink) {
    if (fail_create_tray) return Error{"no tray available"};
    auto t = std::make_unique<FakeTray>(attrs, sink);
    trays_[attrs.id] = t.get();
    return std::unique_ptr<PlatformTray>(std::move(t));
}

Result<void> FakePlatform::open_url(const std::string& url) {
    if (fail_open_url) return Error{"no handler for this address"};
    opened_urls.push_back(url);
    return success();
}

Result<bool> FakePlatform::acquire_single_instance(const std::string&, SecondLaunchFn on_second_launch) {
    if (primary) second_launch = std::move(on_second_launch);
    return primary;
}

void FakePlatform::release_single_instance() { instance_released = true; }

bool FakePlatform::reclaim_single_instance() {
    if (reclaim_succeeds) instance_released = false;
    return reclaim_succeeds;
}

Result<bool> FakePlatform::autostart_enabled(const std::string&) {
    if (fail_autostart_query) return Error{"autostart query failed"};
    return autostart_args.has_value();
}

Result<void> FakePlatform::enable_autostart(const std::string&, const std::vector<std::string>& a) {
    if (fail_autostart_change) return Error{"autostart change failed"};
    autostart_args = a;
    return success();
}

Result<void> FakePlatform::disable_autostart(const std::string&) {
    if (fail_autostart_change) return Error{"autostart change failed"};
    autostart_args.reset();
    return success();
}

Result<void> FakePlatform::register_url_scheme(const std::string&, const std::string& scheme) {
    if (fail_register_scheme) return Error{"scheme registration failed"};
    registered_schemes.push_back(scheme);
    return success();
}

Result<void> FakePlatform::show_notification(const std::string& title, const std::string& body) {
    notifications.emplace_back(title, body);
    return success();
}

Result<std::filesystem::path> FakePlatform::downloads_folder() {
    if (!download_folder) return Error{"no download folder is configured"};
    std::error_code ec;
    std::filesystem::create_directories(*download_folder, ec);
    if (ec) return Error{ec.message()};
    return *download_folder;
}

FakeWindow* FakePlatform::window(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

FakeTray* FakePlatform::tray(const std::string& id) {
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second;
}

}  // namespace dravlen::fw::fake
