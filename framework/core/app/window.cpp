#include "framework/core/app/window.hpp"

#include "framework/core/app/app.hpp"
#include "framework/core/app/window_size.hpp"

namespace dravlen::fw {

Window::Window(App& app, WindowOptions options)
    : app_(app),
      options_(std::move(options)),
      downloads_(app.platform(), options_.download_origins, options_.on_download_finished) {}

Result<void> Window::attach(Platform& platform) {
    if (auto sized = check_window_spec(options_.attrs); !sized) return sized;
    // Put on screen only once the facilities have restored or fitted it (App::create_window): a
    // window manager decides at the first map whether to maximise a window that looks too large,
    // and xfwm4 does so before a later resize can reach it.
    WindowSpec unshown = options_.attrs;
    unshown.visible = false;
    auto created = platform.create_window(unshown, *this);
    if (!created) return created.failure();
    platform_ = std::move(*created);
    return success();
}

bool Window::on_close_requested() {
    bool prevented = false;
    app_.dispatch_window_event(*this, WindowEvent{WindowEventKind::CloseRequested}, &prevented);
    return !prevented;
}

void Window::on_window_event(const WindowEvent& event) { app_.dispatch_window_event(*this, event, nullptr); }

NavigationVerdict Window::on_navigation(const NavigationRequest& request) {
    if (!request.response_check) downloads_.note_navigation(request.url, request.user_gesture);
    auto target = url::parse(request.url);
    auto take_activation = [this] { return activations_.take_top_page(UserActivations::Clock::now()); };
    if (request.new_window) {
        // No second window is ever created; the handler only gets to act on the request.
        if (target && options_.on_new_window) {
            options_.on_new_window(Navigation{*target, request.frame, request.user_gesture, take_activation});
        }
        return NavigationVerdict::Refuse;
    }
    // An address the engine reports but nobody can parse is loaded nowhere.
    if (!target) return NavigationVerdict::Refuse;
    if (!options_.on_navigation) return NavigationVerdict::Load;
    return options_.on_navigation(Navigation{*target, request.frame, request.user_gesture, take_activation});
}

void Window::on_user_activation(NavigationFrame frame) { activations_.note(frame, UserActivations::Clock::now()); }

// A window hidden in the tray is left hidden: it comes back unseen, and the user finds a live page
// when they open it.
void Window::on_content_ended(const ContentEnd& end) {
    if (!platform_) return;
    obey(recovery_.on_content_ended(end.kind, ContentRecovery::Clock::now()));
}

// The engine says nothing more while the page stays stuck, so the window looks again itself once
// the grace has passed.
void Window::on_content_responsive(bool responsive) {
    if (!platform_) return;
    if (responsive) {
        recovery_.on_answering_again();
        return;
    }
    std::uint64_t hang = recovery_.on_stopped_answering();
    std::weak_ptr<char> alive = alive_;
    app_.platform().post_after(std::chrono::duration_cast<std::chrono::milliseconds>(ContentRecovery::kHungGrace),
                               [this, alive, hang] {
                                   if (alive.expired() || !platform_) return;
                                   obey(recovery_.on_hung_check(hang, ContentRecovery::Clock::now()));
                               });
}

void Window::obey(const RecoveryStep& step) {
    std::string target;
    switch (step.load) {
        case RecoveryStep::Load::Nothing:
            return;
        case RecoveryStep::Load::Reload:
            // A page the engine can no longer reload (it never had one) starts over from the first page.
            if (platform_->reload()) return;
            target = options_.attrs.url;
            break;
        case RecoveryStep::Load::Unstick:
            if (platform_->reload_in_new_process()) return;
            target = options_.attrs.url;
            break;
        case RecoveryStep::Load::FirstPage:
            target = options_.attrs.url;
            break;
        case RecoveryStep::Load::Stopped:
            target = options_.stopped_url.empty() ? options_.attrs.url : options_.stopped_url;
            break;
    }
    if (step.new_engine) {
        (void)platform_->renew_engine(target);
    } else {
        (void)platform_->navigate(target);
    }
}

bool Window::on_load_failed(const LoadFailure& failure) {
    if (!platform_ || !options_.on_load_failed) return false;
    auto failed = url::parse(failure.url);
    if (!failed) return false;
    auto instead = options_.on_load_failed(*failed);
    if (!instead) return false;
    return platform_->navigate(*instead).ok();
}

}  // namespace dravlen::fw

namespace dravlen::fw {

void Window::on_invoke(const BridgeCall& call, BridgeReply reply) {
    app_.on_bridge_call(label(), call, std::move(reply));
}

Result<AssetResponse> Window::on_asset_request(std::string_view url) { return app_.serve_asset_url(url); }

}  // namespace dravlen::fw

namespace dravlen::fw {

DownloadId Window::on_download_started(const DownloadReport& download, std::shared_ptr<PlatformDownload> engine) {
    return downloads_.started(download, std::move(engine),
                              [this] { return activations_.take_top_page(UserActivations::Clock::now()); });
}

void Window::on_download_named(DownloadId id, std::string_view suggested) { downloads_.named(id, suggested); }

void Window::on_download_ended(DownloadId id, const DownloadEnd& end) { downloads_.ended(id, end); }

bool Window::on_web_permission(const WebPermissionRequest& request) { return app_.allows_web_permission(label(), request); }

void Window::on_web_engine_failed(const Error& error) {
    if (options_.on_web_engine_failed) options_.on_web_engine_failed(error);
}

}  // namespace dravlen::fw
