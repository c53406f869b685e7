#include "framework/backends/gtk/tray/icon_pixels.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace dravlen::fw::gtk {

ArgbPixmap rgba_to_argb(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, bool has_alpha) {
    ArgbPixmap out{width, height, {}};
    const int channels = has_alpha ? 4 : 3;
    out.argb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = rgba + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + static_cast<ptrdiff_t>(x) * channels;
            out.argb.push_back(has_alpha ? p[3] : 0xff);
            out.argb.push_back(p[0]);
            out.argb.push_back(p[1]);
            out.argb.push_back(p[2]);
        }
    }
    return out;
}

GdkPixbuf* decode_png(const std::vector<uint8_t>& png) {
    if (png.empty()) return nullptr;
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (loader == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    GdkPixbuf* image = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) && gdk_pixbuf_loader_close(loader, &error)) {
        image = gdk_pixbuf_loader_get_pixbuf(loader);
        if (image != nullptr) g_object_ref(image);
    } else {
        g_clear_error(&error);
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return image;
}

std::vector<ArgbPixmap> tray_pixmaps(GdkPixbuf* image) {
    std::vector<ArgbPixmap> out;
    if (image == nullptr || gdk_pixbuf_get_bits_per_sample(image) != 8 || gdk_pixbuf_get_colorspace(image) != GDK_COLORSPACE_RGB) {
        return out;
    }
    auto add = [&](GdkPixbuf* p) {
        out.push_back(rgba_to_argb(gdk_pixbuf_read_pixels(p), gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p),
                                   gdk_pixbuf_get_rowstride(p), gdk_pixbuf_get_has_alpha(p) != FALSE));
    };
    add(image);
    const int w = gdk_pixbuf_get_width(image);
    const int h = gdk_pixbuf_get_height(image);
    for (int size : {64, 48, 32, 24, 22, 16}) {
        if (size >= w || size >= h) continue;
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(image, size, size * h / w > 0 ? size * h / w : 1, GDK_INTERP_BILINEAR);
        if (scaled == nullptr) continue;
        add(scaled);
        g_object_unref(scaled);
    }
    return out;
}

}  // namespace dravlen::fw::gtk
