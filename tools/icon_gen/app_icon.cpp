/*
 * Draws the icon as cairo vector paths and returns it as straight-alpha RGBA pixels.
 * render_app_icon fills a rounded square, then fills the outline of the letter over it; lengths
 * are fractions of the side, so each size is drawn afresh, not scaled. to_rgba reads the surface
 * once drawing is finished and before it is destroyed. Cairo errors stick to the context, so a
 * single status check after the last drawing call covers them.
 */
#include "tools/icon_gen/app_icon.hpp"

#include <numbers>
#include <stdexcept>

#include <cairo.h>

namespace dravlen::icon_gen {

namespace {

constexpr double kCornerRadius = 0.225;  // of the side
constexpr double kLetterSize = 0.66;     // font size, of the side
constexpr const char* kLetter = "D";

void rounded_square(cairo_t* cr, double side, double radius) {
    const double pi = std::numbers::pi;
    // Cairo joins the end of each arc to the start of the next with a straight line, which gives
    // three of the sides; closing the path adds the top one.
    cairo_new_sub_path(cr);
    cairo_arc(cr, side - radius, radius, radius, -pi / 2, 0);
    cairo_arc(cr, side - radius, side - radius, radius, 0, pi / 2);
    cairo_arc(cr, radius, side - radius, radius, pi / 2, pi);
    cairo_arc(cr, radius, radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// Cairo keeps premultiplied native-endian ARGB; PNG wants straight RGBA.
RgbaImage to_rgba(cairo_surface_t* surface, std::uint32_t size) {
    // Pending drawing has to reach the pixel memory before it is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    RgbaImage img(size, size);
    for (std::uint32_t y = 0; y < size; ++y) {
        // The stride counts bytes and may include padding, so the row is located on the byte
        // pointer before the cast.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (std::uint32_t x = 0; x < size; ++x) {
            const std::uint32_t argb = row[x];
            const std::uint32_t a = argb >> 24;
            std::uint8_t* p = img.at(x, y);
            p[3] = static_cast<std::uint8_t>(a);
            if (a == 0) continue;  // transparent pixels stay (0, 0, 0, 0)
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t premultiplied = (argb >> (16 - 8 * c)) & 0xff;
                // Adding a / 2 rounds to nearest: alpha 128 with a stored 64 gives (16320 + 64) /
                // 128 = 128.
                p[c] = static_cast<std::uint8_t>((premultiplied * 255 + a / 2) / a);
            }
        }
    }
    return img;
}

}  // namespace

RgbaImage render_app_icon(std::uint32_t size) {
    const int side_px = static_cast<int>(size);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side_px, side_px);
    cairo_t* cr = cairo_create(surface);
    const double side = size;

    rounded_square(cr, side, side * kCornerRadius);
    cairo_set_source_rgb(cr, 255 / 255.0, 107 / 255.0, 53 / 255.0);
    cairo_fill(cr);

    // Unhinted metrics so the letter is centred on its ink, not on rounded advance widths.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, side * kLetterSize);
    cairo_text_extents_t ink;
    cairo_text_extents(cr, kLetter, &ink);
    // Text starts at an origin, not at the corner of its ink, so the bearings are subtracted. With
    // side 100, ink width 50 and x_bearing 6 the origin is at 19 and the ink spans 25 to 75.
    cairo_move_to(cr, (side - ink.width) / 2 - ink.x_bearing, (side - ink.height) / 2 - ink.y_bearing);
    cairo_text_path(cr, kLetter);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);

    const bool failed = cairo_status(cr) != CAIRO_STATUS_SUCCESS;
    RgbaImage img = failed ? RgbaImage{} : to_rgba(surface, size);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Thrown only after both cairo objects are released. The width test catches a letter that left
    // no ink, which need not be a cairo error.
    if (failed || ink.width <= 0) throw std::runtime_error("cairo could not draw the application icon");
    return img;
}

}  // namespace dravlen::icon_gen
