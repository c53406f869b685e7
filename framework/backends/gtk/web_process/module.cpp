// The web extension module that WebKit loads into every web process of the program's views.

#include <webkit2/webkit-web-extension.h>

#include "framework/backends/gtk/web_process/bridge_transport.hpp"
#include "framework/backends/gtk/web_process/navigation_guard.hpp"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    dravlen::fw::gtk::carry_bridge(extension);
    dravlen::fw::gtk::guard_navigations(extension);
}
