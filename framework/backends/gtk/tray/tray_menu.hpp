#pragma once
// The tray's menu: one copy of the core's model shared by its two views, the dbusmenu export that
// StatusNotifierItem hosts draw, and the GtkMenu the XEmbed fallback pops up. Both views report a
// pick here and leave check marks alone: a mark changes only through set_checked.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/platform/platform.hpp"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;
typedef struct _GtkWidget GtkWidget;

namespace dravlen::fw::gtk {

class TrayMenu {
public:
    // `on_item` is called from the event loop after the view's own event handling has returned,
    // so a handler that quits never leaves a tray host's call unanswered.
    TrayMenu(std::vector<MenuItem> items, std::function<void(const std::string&)> on_item);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // Exports the menu on the session bus at `object_path`.
    void export_on_bus(const char* object_path);
    // A new GtkMenu showing the current state (floating reference).
    GtkWidget* build_popup();

    const std::vector<MenuItem>& items() const { return items_; }

    // Sets a check item's mark; the exported item announces it to hosts (ItemsPropertiesUpdated).
    // A popup builds from the model when it opens. False when no check item has that id.
    bool set_checked(const std::string& id, bool checked);

    // Escapes underscores, which dbusmenu reads as access-key markers.
    static std::string dbusmenu_label(const std::string& label);

private:
    void pick(MenuItem& item);
    DbusmenuMenuitem* export_item(MenuItem& item);
    void fill_popup(GtkWidget* menu, std::vector<MenuItem>& items);

    std::vector<MenuItem> items_;
    std::function<void(const std::string&)> on_item_;
    DbusmenuServer* server_ = nullptr;
    DbusmenuMenuitem* root_ = nullptr;
    std::map<const MenuItem*, DbusmenuMenuitem*> exported_;
    // Work queued on the loop checks this before touching the menu.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace dravlen::fw::gtk
