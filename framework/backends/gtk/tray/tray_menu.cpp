#include "framework/backends/gtk/tray/tray_menu.hpp"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>

namespace dravlen::fw::gtk {
namespace {

struct PickRef {
    TrayMenu* menu;
    MenuItem* item;
};

constexpr const char* kItemKey = "dravlen-tray-item";

MenuItem* find_check(std::vector<MenuItem>& items, const std::string& id) {
    for (auto& item : items) {
        if (item.kind == MenuItemKind::Check && item.id == id) return &item;
        if (MenuItem* found = find_check(item.children, id)) return found;
    }
    return nullptr;
}

int toggle_state(bool checked) {
    return checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED;
}

}  // namespace

TrayMenu::TrayMenu(std::vector<MenuItem> items, std::function<void(const std::string&)> on_item)
    : items_(std::move(items)), on_item_(std::move(on_item)) {}

TrayMenu::~TrayMenu() {
    if (server_ != nullptr) g_object_unref(server_);
    if (root_ != nullptr) g_object_unref(root_);
}

std::string TrayMenu::dbusmenu_label(const std::string& label) {
    std::string out;
    for (char c : label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

bool TrayMenu::set_checked(const std::string& id, bool checked) {
    MenuItem* item = find_check(items_, id);
    if (item == nullptr) return false;
    item->checked = checked;
    // The server batches the change into one ItemsPropertiesUpdated signal on the next idle.
    if (auto it = exported_.find(item); it != exported_.end()) {
        dbusmenu_menuitem_property_set_int(it->second, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, toggle_state(checked));
    }
    return true;
}

void TrayMenu::pick(MenuItem& item) {
    struct Deferred {
        std::weak_ptr<int> alive;
        TrayMenu* menu;
        std::string id;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* d = static_cast<Deferred*>(data);
            if (!d->alive.expired() && d->menu->on_item_) d->menu->on_item_(d->id);
            return G_SOURCE_REMOVE;
        },
        new Deferred{alive_, this, item.id}, [](gpointer data) { delete static_cast<Deferred*>(data); });
}

// ---- dbusmenu -------------------------------------------------------------------------------

DbusmenuMenuitem* TrayMenu::export_item(MenuItem& item) {
    DbusmenuMenuitem* node = dbusmenu_menuitem_new();
    switch (item.kind) {
        case MenuItemKind::Separator:
            dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
            return node;
        case MenuItemKind::Submenu:
            dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                           DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
            for (auto& child : item.children) {
                DbusmenuMenuitem* c = export_item(child);
                dbusmenu_menuitem_child_append(node, c);
                g_object_unref(c);
            }
            break;
        case MenuItemKind::Check:
            dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
            dbusmenu_menuitem_property_set_int(node, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, toggle_state(item.checked));
            break;
        case MenuItemKind::Plain:
            break;
    }
    dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_LABEL, dbusmenu_label(item.label).c_str());
    dbusmenu_menuitem_property_set_bool(node, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled ? TRUE : FALSE);
    exported_[&item] = node;
    if (item.kind != MenuItemKind::Submenu) {
        g_object_set_data_full(G_OBJECT(node), kItemKey, new PickRef{this, &item},
                               [](gpointer p) { delete static_cast<PickRef*>(p); });
        // Emitted for a "clicked" event; the library answers the host's Event call itself.
        g_signal_connect(node, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(+[](DbusmenuMenuitem* mi, guint, gpointer) {
                             auto* ref = static_cast<PickRef*>(g_object_get_data(G_OBJECT(mi), kItemKey));
                             if (ref != nullptr && ref->item->enabled) ref->menu->pick(*ref->item);
                         }),
                         nullptr);
    }
    return node;
}

void TrayMenu::export_on_bus(const char* object_path) {
    if (server_ != nullptr) return;
    root_ = dbusmenu_menuitem_new();
    for (auto& item : items_) {
        DbusmenuMenuitem* node = export_item(item);
        dbusmenu_menuitem_child_append(root_, node);
        g_object_unref(node);
    }
    server_ = dbusmenu_server_new(object_path);
    dbusmenu_server_set_root(server_, root_);
}

// ---- GtkMenu --------------------------------------------------------------------------------

void TrayMenu::fill_popup(GtkWidget* menu, std::vector<MenuItem>& items) {
    for (auto& item : items) {
        GtkWidget* widget = nullptr;
        switch (item.kind) {
            case MenuItemKind::Separator:
                widget = gtk_separator_menu_item_new();
                break;
            case MenuItemKind::Submenu: {
                widget = gtk_menu_item_new_with_label(item.label.c_str());
                GtkWidget* sub = gtk_menu_new();
                fill_popup(sub, item.children);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
                break;
            }
            case MenuItemKind::Check:
                widget = gtk_check_menu_item_new_with_label(item.label.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked ? TRUE : FALSE);
                break;
            case MenuItemKind::Plain:
                widget = gtk_menu_item_new_with_label(item.label.c_str());
                break;
        }
        gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
        if (item.kind == MenuItemKind::Plain || item.kind == MenuItemKind::Check) {
            auto* ref = new PickRef{this, &item};
            g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                                      auto* r = static_cast<PickRef*>(p);
                                      r->menu->pick(*r->item);
                                  }),
                                  ref, [](gpointer p, GClosure*) { delete static_cast<PickRef*>(p); },
                                  static_cast<GConnectFlags>(0));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
}

GtkWidget* TrayMenu::build_popup() {
    GtkWidget* menu = gtk_menu_new();
    fill_popup(menu, items_);
    gtk_widget_show_all(menu);
    return menu;
}

}  // namespace dravlen::fw::gtk
