#pragma once

#include "tools/icon_gen/rgba_image.hpp"

namespace dravlen::icon_gen {

// 32 x 32: a red disc of diameter 32 with a one-pixel white rim, transparent outside.
RgbaImage render_unread_dot();

}  // namespace dravlen::icon_gen
