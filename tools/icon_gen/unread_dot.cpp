#include "tools/icon_gen/unread_dot.hpp"

namespace dravlen::icon_gen {

RgbaImage render_unread_dot() {
    RgbaImage img(32, 32);
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            // Doubled coordinates keep the pixel centre (x + 0.5, y + 0.5) integral, so the
            // comparisons with the radii 16 and 15 are exact: (2d)^2 against 1024 and 900.
            const int dx = 2 * static_cast<int>(x) + 1 - 32;
            const int dy = 2 * static_cast<int>(y) + 1 - 32;
            const int d2 = dx * dx + dy * dy;
            std::uint8_t* p = img.at(x, y);
            if (d2 > 1024) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else if (d2 > 900) {
                p[0] = p[1] = p[2] = p[3] = 255;
            } else {
                p[0] = 230;
                p[1] = 40;
                p[2] = 40;
                p[3] = 255;
            }
        }
    }
    return img;
}

}  // namespace dravlen::icon_gen
