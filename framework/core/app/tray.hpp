#pragma once
// The core's view of a tray icon: it owns the platform tray, keeps the menu as the user sees it
// and routes its events to the handlers the program installed. Check marks live here, not in the
// backends, so a mark changed from code (a setting switched elsewhere) shows the same way as one
// changed by a click.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw {

class App;

struct TrayOptions {
    TraySpec attrs;
    // A click on a check item has flipped its mark when this runs; a handler that cannot do what
    // the new mark says puts it back with `Tray::set_checked`.
    std::function<void(App&, const std::string& item_id)> on_menu_item;
    std::function<void(App&, const TrayEvent&)> on_tray_event;
    std::function<void(App&, bool shown)> on_shown_changed;
};

class Tray final : public TraySink {
public:
    Tray(App& app, TrayOptions options) : app_(app), options_(std::move(options)) {}
    Result<void> attach(Platform& platform);

    const std::string& id() const { return options_.attrs.id; }
    Result<void> set_tooltip(const std::string& text) { return platform_->set_tooltip(text); }

    // The mark of check item `item_id`; nothing when the menu has no such check item.
    std::optional<bool> checked(const std::string& item_id) const;
    // Sets the mark and shows it. Fails for an id that is not a check item of this menu, or when
    // the platform cannot show it (the mark then stays as the tray shows it). Inside a menu
    // handler the marks are shown once the handler returns, so a refused click never flickers.
    Result<void> set_checked(const std::string& item_id, bool checked);

    // Whether the desktop shows the icon (a tray host is there to draw it).
    bool shown() const { return platform_ != nullptr && platform_->shown(); }

    void on_menu_item(const std::string& id) override;
    void on_tray_event(const TrayEvent& event) override;
    void on_shown_changed(bool shown) override;

private:
    Result<void> show(const std::string& item_id);

    App& app_;
    TrayOptions options_;
    std::unique_ptr<PlatformTray> platform_;
    // Each check item's mark as the platform shows it, in menu order.
    std::vector<std::pair<std::string, bool>> shown_;
    int handling_ = 0;  // menu handlers running (one, unless a handler runs a nested loop)
};

}  // namespace dravlen::fw
