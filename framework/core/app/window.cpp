#include "framework/core/app/window.hpp"

#include "framework/core/app/app.hpp"

namespace dravlen::fw {

Window::Window(App& app, WindowOptions options) : app_(app), options_(std::move(options)) {}

Result<void> Window::attach(Platform& platform) {
    auto created = platform.create_window(options_.attrs, *this);
    if (!created) return Error{created.error()};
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
    auto target = url::parse(request.url);
    if (request.new_window) {
        // No second window is ever created; the handler only gets to act on the request.
        if (target && options_.on_new_window) options_.on_new_window(Navigation{*target, request.frame, request.user_gesture});
        return NavigationVerdict::Refuse;
    }
    // An address the engine reports but nobody can parse is loaded nowhere.
    if (!target) return NavigationVerdict::Refuse;
    if (!options_.on_navigation) return NavigationVerdict::Load;
    return options_.on_navigation(Navigation{*target, request.frame, request.user_gesture});
}

}  // namespace dravlen::fw

namespace dravlen::fw {

void Window::on_invoke(Invocation call, ReplyFn reply) {
    call.window_label = label();
    app_.invoke(std::move(call), std::move(reply));
}

Result<AssetResponse> Window::on_asset_request(std::string_view path) { return app_.serve_asset(path); }

}  // namespace dravlen::fw
