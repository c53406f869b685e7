// The tray on Linux desktops: our StatusNotifierItem with its dbusmenu menu while a watcher is on
// the session bus, an XEmbed status icon while none is.

#include "framework/backends/gtk/tray/gtk_tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "framework/backends/gtk/tray/icon_pixels.hpp"
#include "framework/backends/gtk/tray/status_notifier_item.hpp"
#include "framework/backends/gtk/tray/tray_menu.hpp"
#include "framework/backends/gtk/tray/xembed_icon.hpp"

namespace dravlen::fw::gtk {
namespace {

constexpr const char* kFallbackIconName = "application-x-executable";

class GtkTray final : public PlatformTray {
public:
    GtkTray(const TraySpec& attrs, TraySink& sink)
        : sink_(sink),
          tooltip_(attrs.tooltip),
          image_(attrs.icon_png ? decode_png(*attrs.icon_png) : nullptr),
          menu_(attrs.menu, [this](const std::string& id) { sink_.on_menu_item(id); }) {}

    ~GtkTray() override {
        xembed_.reset();
        item_.reset();
        if (image_ != nullptr) g_object_unref(image_);
    }

    Result<void> start(const TraySpec& attrs) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) {
            // No session bus: the status icon is the only way to be seen.
            g_clear_error(&error);
            if (gdk_display_get_default() == nullptr) return Error{"no session bus and no display for the tray icon"};
            show_fallback(true);
            return success();
        }
        menu_.export_on_bus(kMenuObjectPath);
        StatusNotifierItem::Properties props{attrs.id, tooltip_, kFallbackIconName, tray_pixmaps(image_)};
        StatusNotifierCallbacks callbacks;
        callbacks.activate = [this](int, int) { report({TrayEventKind::Click, MouseButton::Left, ButtonState::Up}); };
        callbacks.secondary_activate = [this](int, int) {
            report({TrayEventKind::Click, MouseButton::Middle, ButtonState::Up});
        };
        callbacks.context_menu = [this](int, int) {
            report({TrayEventKind::Click, MouseButton::Right, ButtonState::Up});
            popup_menu();
        };
        callbacks.host_changed = [this](bool shown) { show_fallback(!shown); };
        auto item = StatusNotifierItem::create(bus, std::move(props), std::move(callbacks));
        g_object_unref(bus);  // the connection is shared and stays open for the process
        if (!item) return Error{item.error()};
        item_ = std::move(*item);
        return success();
    }

    Result<void> set_tooltip(const std::string& text) override {
        tooltip_ = text;
        if (item_) item_->set_title(text);
        if (xembed_) xembed_->set_tooltip(text);
        return success();
    }

    Result<void> set_checked(const std::string& id, bool checked) override {
        if (!menu_.set_checked(id, checked)) return Error{"the tray menu has no check item \"" + id + "\""};
        return success();
    }

private:
    void report(const TrayEvent& event) { sink_.on_tray_event(event); }

    void show_fallback(bool on) {
        if (!on) {
            xembed_.reset();
            return;
        }
        if (xembed_ || gdk_display_get_default() == nullptr) return;
        xembed_ = std::make_unique<XEmbedIcon>(
            image_, tooltip_, [this](const TrayEvent& e) { report(e); }, [this] { return menu_.build_popup(); });
    }

    // A host that does not draw our dbusmenu asks us to show the menu ourselves.
    void popup_menu() {
        if (gdk_display_get_default() == nullptr) return;
        if (popup_ != nullptr) {
            gtk_widget_destroy(popup_);
            g_object_unref(popup_);
        }
        popup_ = menu_.build_popup();
        g_object_ref_sink(popup_);
        gtk_menu_popup_at_pointer(GTK_MENU(popup_), nullptr);
    }

    TraySink& sink_;
    std::string tooltip_;
    GdkPixbuf* image_;
    TrayMenu menu_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<XEmbedIcon> xembed_;
    GtkWidget* popup_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<PlatformTray>> create_tray(const TraySpec& attrs, TraySink& sink) {
    if (attrs.icon_png && !attrs.icon_png->empty()) {
        GdkPixbuf* probe = decode_png(*attrs.icon_png);
        if (probe == nullptr) return Error{"the tray icon is not a PNG image"};
        g_object_unref(probe);
    }
    auto tray = std::make_unique<GtkTray>(attrs, sink);
    if (auto started = tray->start(attrs); !started) return Error{started.error()};
    return std::unique_ptr<PlatformTray>(std::move(tray));
}

}  // namespace dravlen::fw::gtk
