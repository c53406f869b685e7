#pragma once
// An application over the in-memory platform, with one window `main` as the startup sequence
// creates it.

#include <functional>
#include <memory>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"

namespace dravlen::fw::testing {

inline WindowOptions main_window_options(bool visible) {
    WindowOptions options;
    options.attrs.label = "main";
    options.attrs.title = "DRAVLEN";
    options.attrs.width = 1280;
    options.attrs.height = 820;
    options.attrs.visible = visible;
    return options;
}

// Builds an app that quits as soon as it runs: run() then stands for the user choosing Quit.
// `end` instead runs first thing in the loop, to play how the session ends the program.
inline std::unique_ptr<App> build_app(fake::FakePlatform& platform, std::unique_ptr<Facility> facility,
                                      const std::string& app_id, WindowEventListener listener = {},
                                      std::function<void()> end = {}) {
    AppBuilder builder;
    if (facility) builder.facility(std::move(facility));
    if (listener) builder.on_window_event(std::move(listener));
    builder.setup([end = std::move(end)](App& a) {
        if (end) {
            end();
        } else {
            a.exit(0);
        }
        return success();
    });
    AppContext context;
    context.package.identifier = app_id;
    auto built = builder.build(platform, std::move(context));
    if (!built) return nullptr;
    return std::move(*built);
}

}  // namespace dravlen::fw::testing
