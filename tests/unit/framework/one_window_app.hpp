#pragma once
// An app on the fake platform with its one window, "main", made as the shell makes it, and the
// fake's view of it.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"

namespace dravlen::fw::test {

struct OneWindowApp {
    explicit OneWindowApp(bool visible, std::string stopped_url = {}) {
        app = std::make_unique<App>(platform, AppContext{});
        WindowOptions options;
        options.attrs.label = "main";
        options.attrs.url = "dravlen-app://app.invalid/index.html";
        options.attrs.visible = visible;
        options.stopped_url = std::move(stopped_url);
        auto created = app->create_window(std::move(options));
        if (!created.ok()) throw std::runtime_error(created.error());
        window = *created;
        view = platform.window("main");
    }
    fake::FakePlatform platform;
    std::unique_ptr<App> app;
    Window* window = nullptr;
    fake::FakeWindow* view = nullptr;
};

}  // namespace dravlen::fw::test
