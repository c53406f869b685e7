#include "framework/backends/gtk/tray/xembed_icon.hpp"

#include <gtk/gtk.h>

namespace dravlen::fw::gtk {
namespace {

MouseButton button_of(guint button) {
    switch (button) {
        case 2: return MouseButton::Middle;
        case 3: return MouseButton::Right;
        default: return MouseButton::Left;
    }
}

}  // namespace

// GtkStatusIcon is deprecated because the XEmbed tray is; it remains the only way onto desktops
// whose panels have no StatusNotifierItem host.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

XEmbedIcon::XEmbedIcon(GdkPixbuf* image, const std::string& tooltip, std::function<void(const TrayEvent&)> on_event,
                       std::function<GtkWidget*()> popup, std::function<void(bool)> on_embedded)
    : on_event_(std::move(on_event)), popup_(std::move(popup)), on_embedded_(std::move(on_embedded)) {
    icon_ = image != nullptr ? gtk_status_icon_new_from_pixbuf(image)
                             : gtk_status_icon_new_from_icon_name("application-x-executable");
    gtk_status_icon_set_tooltip_text(icon_, tooltip.c_str());
    gtk_status_icon_set_title(icon_, tooltip.c_str());

    auto on_button = +[](GtkStatusIcon*, GdkEventButton* event, gpointer data) -> gboolean {
        auto* self = static_cast<XEmbedIcon*>(data);
        TrayEvent e;
        e.button = button_of(event->button);
        if (event->type == GDK_BUTTON_RELEASE) {
            e.kind = TrayEventKind::Click;
            e.state = ButtonState::Up;
        } else if (event->type == GDK_2BUTTON_PRESS) {
            e.kind = TrayEventKind::DoubleClick;
            e.state = ButtonState::Down;
        } else if (event->type == GDK_BUTTON_PRESS) {
            e.kind = TrayEventKind::Click;
            e.state = ButtonState::Down;
        } else {
            return FALSE;
        }
        if (self->on_event_) self->on_event_(e);
        return FALSE;  // the status icon's own handling (the popup-menu signal) still runs
    };
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer data) {
                         auto* self = static_cast<XEmbedIcon*>(data);
                         if (!self->popup_) return;
                         if (self->menu_ != nullptr) gtk_widget_destroy(self->menu_);
                         self->menu_ = self->popup_();
                         g_object_ref_sink(self->menu_);
                         gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), nullptr);
                     }),
                     this);
    g_signal_connect(icon_, "notify::embedded", G_CALLBACK(+[](GObject* icon, GParamSpec*, gpointer data) {
                         auto* self = static_cast<XEmbedIcon*>(data);
                         if (self->on_embedded_) self->on_embedded_(gtk_status_icon_is_embedded(GTK_STATUS_ICON(icon)));
                     }),
                     this);
    gtk_status_icon_set_visible(icon_, TRUE);
}

XEmbedIcon::~XEmbedIcon() {
    if (menu_ != nullptr) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
}

void XEmbedIcon::set_tooltip(const std::string& text) {
    gtk_status_icon_set_tooltip_text(icon_, text.c_str());
    gtk_status_icon_set_title(icon_, text.c_str());
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace dravlen::fw::gtk
