#pragma once
// The fallback tray icon for desktops without a StatusNotifierWatcher: an XEmbed status icon, so
// the program stays reachable. Clicks are reported as tray events; a right click pops up the menu.

#include <functional>
#include <string>

#include "framework/core/platform/platform.hpp"

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace dravlen::fw::gtk {

class XEmbedIcon {
public:
    // `image` may be null (a generic icon is shown); `popup` builds the menu for a right click.
    // `on_embedded` hears whether a tray manager holds the icon now, at each change.
    XEmbedIcon(GdkPixbuf* image, const std::string& tooltip, std::function<void(const TrayEvent&)> on_event,
               std::function<GtkWidget*()> popup, std::function<void(bool)> on_embedded = {});
    ~XEmbedIcon();
    XEmbedIcon(const XEmbedIcon&) = delete;
    XEmbedIcon& operator=(const XEmbedIcon&) = delete;

    void set_tooltip(const std::string& text);

private:
    GtkStatusIcon* icon_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::function<void(const TrayEvent&)> on_event_;
    std::function<GtkWidget*()> popup_;
    std::function<void(bool)> on_embedded_;
};

}  // namespace dravlen::fw::gtk
