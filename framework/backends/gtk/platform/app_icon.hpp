#pragma once
// The application icon at every size the program gave, for the window manager to pick from.

#include <gtk/gtk.h>

#include <span>

namespace dravlen::fw::gtk {

// A new list of GdkPixbuf, one per PNG file that decodes (free with g_list_free_full(list,
// g_object_unref)); null when none does.
GList* app_icon_list(std::span<const std::span<const unsigned char>> pngs);

}  // namespace dravlen::fw::gtk
