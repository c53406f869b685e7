#pragma once
// The application icon at every embedded size, for the window manager to pick from.

#include <gtk/gtk.h>

namespace dravlen::fw::gtk {

// A new list of GdkPixbuf (free with g_list_free_full(list, g_object_unref)); null when none decodes.
GList* app_icon_list();

}  // namespace dravlen::fw::gtk
