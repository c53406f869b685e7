// The tray on Linux desktops: our StatusNotifierItem with its dbusmenu menu while a watcher is on
// the session bus, an XEmbed status icon while none is (X11 only). Whether either is on screen is
// reported, so the program knows when the icon is no way back to it.

#include "framework/backends/gtk/tray/gtk_tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <optional>

#include "framework/backends/gtk/session/activation.hpp"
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
            report_shown();
            return success();
        }
        menu_.export_on_bus(kMenuObjectPath);
        StatusNotifierItem::Properties props{attrs.id, tooltip_, kFallbackIconName, tray_pixmaps(image_)};
        StatusNotifierCallbacks callbacks;
        callbacks.activate = [this](int, int) { report({TrayEventKind::Click, MouseButton::Left, ButtonState::Up}); };
        callbacks.secondary_activate = [this](int, int) {
            report({TrayEventKind::Click, MouseButton::Middle, ButtonState::Up});
        };
        callbacks.activation_token = [](std::string token) { offer_activation_token(std::move(token)); };
        callbacks.context_menu = [this](int, int) {
            report({TrayEventKind::Click, MouseButton::Right, ButtonState::Up});
            popup_menu();
        };
        callbacks.host_changed = [this](bool shown) {
            host_shown_ = shown;
            show_fallback(!shown);
            report_shown();
        };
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

    bool shown() const override { return host_shown_ || embedded_; }

private:
    void report(const TrayEvent& event) { sink_.on_tray_event(event); }

    void report_shown() {
        const bool now = shown();
        if (reported_ && *reported_ == now) return;
        reported_ = now;
        sink_.on_shown_changed(now);
    }

    void show_fallback(bool on) {
        if (!on) {
            xembed_.reset();
            embedded_ = false;
            return;
        }
        GdkDisplay* display = gdk_display_get_default();
        // XEmbed is an X11 protocol: on Wayland there is no tray manager to embed into, and GTK
        // complains into the session's journal when asked.
        if (xembed_ || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
        xembed_ = std::make_unique<XEmbedIcon>(
            image_, tooltip_, [this](const TrayEvent& e) { report(e); }, [this] { return menu_.build_popup(); },
            [this](bool embedded) {
                embedded_ = embedded;
                report_shown();
            });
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
    bool host_shown_ = false;  // a StatusNotifierWatcher took our item
    bool embedded_ = false;    // an XEmbed tray manager holds the fallback icon
    std::optional<bool> reported_;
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
