#pragma once
// The core's view of a tray icon: it owns the platform tray and routes its events to the
// handlers the program installed.

#include <functional>
#include <memory>
#include <string>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw {

class App;

struct TrayOptions {
    TraySpec attrs;
    std::function<void(App&, const std::string& item_id)> on_menu_item;
    std::function<void(App&, const TrayEvent&)> on_tray_event;
};

class Tray final : public TraySink {
public:
    Tray(App& app, TrayOptions options) : app_(app), options_(std::move(options)) {}
    Result<void> attach(Platform& platform);

    const std::string& id() const { return options_.attrs.id; }
    Result<void> set_tooltip(const std::string& text) { return platform_->set_tooltip(text); }

    void on_menu_item(const std::string& id) override;
    void on_tray_event(const TrayEvent& event) override;

private:
    App& app_;
    TrayOptions options_;
    std::unique_ptr<PlatformTray> platform_;
};

}  // namespace dravlen::fw
