#include "framework/backends/gtk/platform/app_icon.hpp"

namespace dravlen::fw::gtk {
namespace {

GdkPixbuf* decode_png(std::span<const unsigned char> png) {
    if (png.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf != nullptr) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

GList* app_icon_list(std::span<const std::span<const unsigned char>> pngs) {
    GList* list = nullptr;
    for (auto png : pngs) {
        if (GdkPixbuf* pixbuf = decode_png(png)) list = g_list_append(list, pixbuf);
    }
    return list;
}

}  // namespace dravlen::fw::gtk
