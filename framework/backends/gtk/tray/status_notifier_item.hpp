#pragma once
// Our StatusNotifierItem on the session bus: the org.kde.StatusNotifierItem object with its menu
// path, a well-known name of its own, and registration with the StatusNotifierWatcher, renewed
// whenever a watcher (re)appears.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "framework/backends/gtk/tray/icon_pixels.hpp"
#include "framework/core/base/result.hpp"

namespace dravlen::fw::gtk {

inline constexpr const char* kItemObjectPath = "/StatusNotifierItem";
inline constexpr const char* kMenuObjectPath = "/MenuBar";

struct StatusNotifierCallbacks {
    std::function<void(int x, int y)> activate;            // primary (left) click
    std::function<void(int x, int y)> secondary_activate;  // middle click
    std::function<void(int x, int y)> context_menu;        // the host wants us to show the menu
    // The host's activation token for the Activate it sends next (hosts on Wayland send one, since
    // only the token of the user's click lets the window come forward there).
    std::function<void(std::string token)> activation_token;
    // True once a watcher accepted the registration; false while none is there to show the item.
    std::function<void(bool shown)> host_changed;
};

class StatusNotifierItem {
public:
    struct Properties {
        std::string id;
        std::string title;            // also the tooltip's title
        std::string icon_name;        // used when there are no pixmaps
        std::vector<ArgbPixmap> pixmaps;
    };

    static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, Properties properties,
                                                              StatusNotifierCallbacks callbacks);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    void set_title(const std::string& title);
    const std::string& bus_name() const { return bus_name_; }

private:
    StatusNotifierItem(GDBusConnection* bus, Properties properties, StatusNotifierCallbacks callbacks);
    Result<void> start();
    void register_with_watcher();

    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                               const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                               gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                                     const gchar* property, GError** error, gpointer self);
    GVariant* pixmap_variant() const;
    void emit(const char* signal, GVariant* params);

    GDBusConnection* bus_;
    Properties props_;
    StatusNotifierCallbacks callbacks_;
    std::string bus_name_;
    guint object_id_ = 0;
    guint watch_id_ = 0;
    GCancellable* cancellable_ = nullptr;
};

}  // namespace dravlen::fw::gtk
