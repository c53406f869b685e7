#include "framework/backends/gtk/tray/status_notifier_item.hpp"

#include <unistd.h>

#include <atomic>

namespace dravlen::fw::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

constexpr const char* kItemXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    return node->interfaces[0];
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, Properties properties, StatusNotifierCallbacks callbacks)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), props_(std::move(properties)), callbacks_(std::move(callbacks)) {}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus, Properties properties,
                                                                       StatusNotifierCallbacks callbacks) {
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(bus, std::move(properties), std::move(callbacks)));
    if (auto started = item->start(); !started) return Error{started.error()};
    return item;
}

Result<void> StatusNotifierItem::start() {
    static std::atomic<int> counter{0};
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);

    static const GDBusInterfaceVTable vtable = {&StatusNotifierItem::on_method_call,
                                                &StatusNotifierItem::on_get_property, nullptr, {}};
    GError* error = nullptr;
    object_id_ = g_dbus_connection_register_object(bus_, kItemObjectPath, item_interface(), &vtable, this, nullptr, &error);
    if (object_id_ == 0) {
        Error e{std::string("cannot export the tray item: ") + error->message};
        g_error_free(error);
        return e;
    }
    // Owned synchronously, so the name exists before any watcher is told about it.
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", bus_name_.c_str(), 4u /* DO_NOT_QUEUE */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
        Error e{std::string("cannot own the tray item's bus name: ") + error->message};
        g_error_free(error);
        return e;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1 /* PRIMARY_OWNER */) return Error{"the tray item's bus name is taken: " + bus_name_};

    cancellable_ = g_cancellable_new();
    watch_id_ = g_bus_watch_name_on_connection(
        bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            static_cast<StatusNotifierItem*>(self)->register_with_watcher();
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
            auto* item = static_cast<StatusNotifierItem*>(self);
            if (item->callbacks_.host_changed) item->callbacks_.host_changed(false);
        },
        this, nullptr);
    return success();
}

StatusNotifierItem::~StatusNotifierItem() {
    if (cancellable_ != nullptr) {
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
    }
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
    if (!bus_name_.empty()) {
        g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    g_object_unref(bus_);
}

void StatusNotifierItem::register_with_watcher() {
    g_dbus_connection_call(
        bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
        [](GObject* source, GAsyncResult* res, gpointer self) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
            if (reply == nullptr) {
                bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                g_error_free(error);
                if (cancelled) return;  // `self` is gone
                auto* item = static_cast<StatusNotifierItem*>(self);
                if (item->callbacks_.host_changed) item->callbacks_.host_changed(false);
                return;
            }
            g_variant_unref(reply);
            auto* item = static_cast<StatusNotifierItem*>(self);
            if (item->callbacks_.host_changed) item->callbacks_.host_changed(true);
        },
        this);
}

void StatusNotifierItem::set_title(const std::string& title) {
    if (title == props_.title) return;
    props_.title = title;
    emit("NewTitle", nullptr);
    emit("NewToolTip", nullptr);
}

void StatusNotifierItem::emit(const char* signal, GVariant* params) {
    g_dbus_connection_emit_signal(bus_, nullptr, kItemObjectPath, kItemInterface, signal, params, nullptr);
}

GVariant* StatusNotifierItem::pixmap_variant() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& p : props_.pixmaps) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", p.width, p.height, bytes);
    }
    return g_variant_builder_end(&builder);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* property, GError** error, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string name = property;
    const Properties& p = self->props_;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(p.id.c_str());
    if (name == "Title") return g_variant_new_string(p.title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string(p.pixmaps.empty() ? p.icon_name.c_str() : "");
    if (name == "IconPixmap") return self->pixmap_variant();
    if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", p.pixmaps.empty() ? p.icon_name.c_str() : "", self->pixmap_variant(),
                             p.title.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuObjectPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string name = method;
    gint32 x = 0;
    gint32 y = 0;
    if (g_variant_is_of_type(params, G_VARIANT_TYPE("(ii)"))) g_variant_get(params, "(ii)", &x, &y);
    std::string token;
    if (g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
        const gchar* text = nullptr;
        g_variant_get(params, "(&s)", &text);
        token = text;
    }
    // Answer first: the handler may end the program, and the host must not wait on a dead call.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const auto& cb = self->callbacks_;
    if (name == "Activate" && cb.activate) {
        cb.activate(x, y);
    } else if (name == "SecondaryActivate" && cb.secondary_activate) {
        cb.secondary_activate(x, y);
    } else if (name == "ContextMenu" && cb.context_menu) {
        cb.context_menu(x, y);
    } else if (name == "ProvideXdgActivationToken" && cb.activation_token) {
        cb.activation_token(std::move(token));
    }
}

}  // namespace dravlen::fw::gtk
