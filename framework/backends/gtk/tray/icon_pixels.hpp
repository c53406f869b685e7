#pragma once
// The tray icon's pixels in the two forms the desktop wants: a GdkPixbuf for the XEmbed status
// icon, and ARGB32 pixmaps in network byte order for the StatusNotifierItem's IconPixmap.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

namespace dravlen::fw::gtk {

struct ArgbPixmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> argb;  // A, R, G, B per pixel, rows top to bottom
};

// Straight (not premultiplied) RGBA rows with `stride` bytes each -> ARGB32 in network byte order.
ArgbPixmap rgba_to_argb(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, bool has_alpha);

// Decodes PNG bytes; nullptr when they are not a PNG image. The caller owns the reference.
GdkPixbuf* decode_png(const std::vector<uint8_t>& png);

// The image at its own size and at the usual panel sizes below it, largest first, so a host can
// pick a close size instead of scaling one large image down.
std::vector<ArgbPixmap> tray_pixmaps(GdkPixbuf* image);

}  // namespace dravlen::fw::gtk
