#include "src/window/main_window.hpp"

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

}  // namespace dravlen::shell
