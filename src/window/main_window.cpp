#include "src/window/main_window.hpp"

#include <filesystem>

#include <dravlen/build_config.hpp>

#include "framework/core/app/app.hpp"

namespace dravlen::shell {

void show_main_window(fw::App& app) {
    fw::Window* main = app.window(kMainWindow);
    if (main == nullptr) return;
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
}

void on_window_event(fw::App& /*app*/, fw::WindowEventContext& ctx) {
    if (ctx.event.kind != fw::WindowEventKind::CloseRequested || ctx.window.label() != kMainWindow) return;
    ctx.prevent_close();
    (void)ctx.window.hide();
}

void notify_download_finished(fw::App& app, const std::string& saved, const std::string& failure) {
    // The user clicked for this file and the shell has no download list: the notification is the
    // only place that says where it went, or why it did not come.
    const std::string product(build::kProductName);
    if (!saved.empty()) {
        std::filesystem::path path(saved);
        (void)app.platform().show_notification(
            product + ": download complete",
            "Saved \"" + path.filename().string() + "\" in " + path.parent_path().string());
    } else {
        (void)app.platform().show_notification(product + ": download not saved", failure);
    }
}

}  // namespace dravlen::shell
