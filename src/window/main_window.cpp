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

bool tray_shown(fw::App& app) {
    const fw::Tray* tray = app.tray(kTrayId);
    return tray != nullptr && tray->shown();
}

void on_window_event(fw::App& app, fw::WindowEventContext& ctx) {
    if (ctx.event.kind != fw::WindowEventKind::CloseRequested || ctx.window.label() != kMainWindow) return;
    ctx.prevent_close();
    // A hidden window comes back only through the tray icon. Where the desktop draws no tray, the
    // window goes to the task bar or dock instead, from where the user can bring it back.
    if (!tray_shown(app)) {
        (void)ctx.window.minimize();
        return;
    }
    (void)ctx.window.hide();
}

void on_tray_shown_changed(fw::App& app, bool shown) {
    if (shown) return;
    fw::Window* main = app.window(kMainWindow);
    // Hidden (closed, or started at login hidden) with nothing left on screen that leads back:
    // shown minimised, so the task bar or dock has it.
    if (main == nullptr || main->platform().is_visible()) return;
    (void)main->show();
    (void)main->minimize();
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
